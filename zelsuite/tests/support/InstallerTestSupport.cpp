/*
 * Puts an installer into a test's program directory at INSTALLER_FILE: either the built program
 * with its driver package, or a generated shell script that records how it was started and ends
 * with a chosen exit code or a signal. A waiting script stays until releaseStandIn creates the
 * file it polls for, so tests can look at the suite while the installer runs.
 */
#include "InstallerTestSupport.h"

#include <filesystem>
#include <stdexcept>

const char INSTALLER_FILE[] = "Vandrel/64/VandrelInstaller64";

namespace {

void makeInstallerDirectory(const TestProgramDir& dir) {
    std::filesystem::create_directories(std::filesystem::path(dir.filePath(INSTALLER_FILE)).parent_path());
}

void installScript(const TestProgramDir& dir, const std::string& script) {
    makeInstallerDirectory(dir);
    dir.write(INSTALLER_FILE, script);
    // owner_all replaces the permissions, giving the owner read, write and execute and no one else
    // anything, so the script can be run directly.
    std::filesystem::permissions(dir.filePath(INSTALLER_FILE), std::filesystem::perms::owner_all);
}

} // namespace

void installRealInstaller(const TestProgramDir& dir) {
    installRealInstaller(dir.path().toStdString());
}

void installRealInstaller(const std::string& programDirectory) {
    std::filesystem::path program = std::filesystem::path(programDirectory) / INSTALLER_FILE;
    std::filesystem::create_directories(program.parent_path());
    // overwrite_existing lets a second install replace an earlier copy instead of failing.
    std::filesystem::copy_file(VANDREL_INSTALLER_PROGRAM, program,
                               std::filesystem::copy_options::overwrite_existing);
    // The driver package goes beside the program, in Windows10/Vandrel.inf.
    std::filesystem::path inf = program.parent_path() / "Windows10" / "Vandrel.inf";
    std::filesystem::create_directories(inf.parent_path());
    std::filesystem::copy_file(VANDREL_INF_SOURCE, inf, std::filesystem::copy_options::overwrite_existing);
}

void installStandInInstaller(const TestProgramDir& dir, int exitCode, bool wait) {
    std::string release = dir.filePath("release");
    std::string ran = dir.filePath("ran");
    std::string script = "#!/bin/sh\n";
    // The loop polls for the release file every 0.05 s, at most 6000 times, which gives the 300
    // seconds of the limit.
    if (wait) {
        // Five minutes at most, so that a failing test does not leave it behind for ever.
        script += "n=0\n"
                  "while [ ! -e '" +
                  release + "' ] && [ $n -lt 6000 ]; do sleep 0.05; n=$((n+1)); done\n";
    }
    // Records the argument count, the script's own path, its first argument and the targets of its
    // standard input and output, read through /proc, so tests can check how the installer was
    // started.
    script += "echo \"$#|$0|$1|$(readlink /proc/$$/fd/0)|$(readlink /proc/$$/fd/1)\" > '" + ran + "'\n";
    script += "exit " + std::to_string(exitCode) + "\n";
    installScript(dir, script);
}

void installSignalledInstaller(const TestProgramDir& dir) {
    // The script sends SIGTERM to its own process, so it ends by the signal rather than with an
    // exit code.
    installScript(dir, "#!/bin/sh\nkill -TERM $$\n");
}

void releaseStandIn(const TestProgramDir& dir) {
    // An empty file is enough, since the waiting loop only tests that it exists.
    dir.write("release", "");
}

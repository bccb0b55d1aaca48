/*
 * Starts a program with posix_spawn and waits for it, and tells whether the system runs 64-bit
 * programs. runProgram copies the arguments into a null-terminated argv and has SpawnSetup prepare
 * the file actions and signal attributes. It then spawns, waits, and turns the wait result into
 * one status number. SpawnSetup's destructor frees whatever make managed to set up, so every early
 * return in runProgram releases it.
 */
#include "vorn/platform/ProgramRun.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>

#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

extern char** environ;

namespace vorn {
namespace platform {

namespace {

// Releases the spawn attributes however the start ends.
class SpawnSetup {
public:
    SpawnSetup() : actionsMade(false), attributesMade(false) {}
    // Destroys only what make initialized, as the two flags record, so a failure halfway through
    // make still frees the part already made.
    ~SpawnSetup() {
        if (actionsMade) {
            posix_spawn_file_actions_destroy(&actions);
        }
        if (attributesMade) {
            posix_spawnattr_destroy(&attributes);
        }
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    int make() {
        int code = posix_spawn_file_actions_init(&actions);
        if (code != 0) {
            return code;
        }
        actionsMade = true;
        code = posix_spawnattr_init(&attributes);
        if (code != 0) {
            return code;
        }
        attributesMade = true;
        // Nothing else of this process goes to the program: pipes left open there would keep their
        // readers from ever seeing the end.
        if ((code = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0)) != 0 ||
            (code = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0)) != 0 ||
            (code = posix_spawn_file_actions_addclosefrom_np(&actions, 3)) != 0) {
            return code;
        }
        // The child gets an empty mask and these signals at their defaults, because an ignored
        // SIGPIPE or a blocked SIGINT in this process would otherwise survive the exec.
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        const int signals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGCHLD};
        for (int number : signals) {
            sigaddset(&defaults, number);
        }
        if ((code = posix_spawnattr_setsigmask(&attributes, &none)) != 0 ||
            (code = posix_spawnattr_setsigdefault(&attributes, &defaults)) != 0) {
            return code;
        }
        // Without these flags posix_spawn ignores the mask and default set stored above.
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        return posix_spawnattr_setflags(&attributes, flags);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

private:
    bool actionsMade;
    bool attributesMade;
};

} // namespace

int runProgram(const std::vector<std::string>& arguments, uint32_t& status) {
    if (arguments.empty()) {
        return EINVAL;
    }
    // posix_spawn takes non-const char pointers, so argv points into copies, which must live until
    // the spawn returns.
    std::vector<std::string> texts(arguments);
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(&text[0]);
    }
    argv.push_back(nullptr);

    SpawnSetup setup;
    int code = setup.make();
    if (code != 0) {
        return code;
    }
    pid_t child = -1;
    // posix_spawn reports a failed exec (no such file, not executable) as its result.
    code = posix_spawn(&child, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    if (code != 0) {
        return code;
    }
    int result = 0;
    // A wait interrupted by a signal is retried; any other failure returns its errno.
    while (waitpid(child, &result, 0) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    if (WIFEXITED(result)) {
        status = static_cast<uint32_t>(WEXITSTATUS(result));
    } else {
        // Ended by a signal: 128 plus its number, so SIGKILL (9) gives 137.
        status = 128u + static_cast<uint32_t>(WTERMSIG(result));
    }
    return 0;
}

// A 64-bit program settles it at once. Otherwise uname's machine name is looked up in the list, so
// a 32-bit build on an x86_64 kernel answers true, and an unlisted name leaves false.
int is64BitSystem(bool& answer) {
    if (sizeof(void*) == 8) {
        answer = true; // a 64-bit program runs on a 64-bit system only
        return 0;
    }
    struct utsname names;
    if (uname(&names) != 0) {
        return errno;
    }
    const char* const machines64[] = {"x86_64",  "aarch64", "aarch64_be", "ppc64",       "ppc64le", "s390x",
                                      "riscv64", "mips64",  "sparc64",    "loongarch64", "alpha",   "ia64"};
    answer = false;
    for (const char* machine : machines64) {
        answer = answer || std::strcmp(names.machine, machine) == 0;
    }
    return 0;
}

} // namespace platform
} // namespace vorn

// zelsuite-test-child: stands in for a service child of ZelSuite. The file named by the environment
// variable ZEL_TEST_CHILD_SCRIPT says what it does, one command a line:
//   print TEXT        writes TEXT and a line end to standard output ("\n" in TEXT starts a new line,
//                     all in one write)
//   eprint TEXT       the same on standard error
//   await TEXT        waits for a further line of standard input that holds TEXT
//   await-file NAME   waits until the file NAME (beside the script) exists
//   exit CODE         ends with that exit code
//   crash             ends by abort()
//   ignore-shutdown   "<Shutdown/>" does not end it (wherever the command stands)
//   ignore-term       SIGTERM does not end it (wherever the command stands)
// Once the script is done it stays until "<Shutdown/>" or the end of its input, then exits with 0.
// The end of input always ends it, so that it never outlives its parent. Beside itself, in
// "<program>.record", it records its process id, its working directory, its arguments, each descriptor
// beyond the standard three that it was started with ("fd NUMBER TARGET"), every input line, the stop
// signals it gets and how it exits; each line is flushed at once. "in-at" and "exit-at" give the
// monotonic clock (nanoseconds, the same clock in every process) when an input line came and when it ended,
// so that tests can order events of two children finer than the files' times allow.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vorn/platform/ProcessSignals.h"
#include "vorn/platform/ProgramPath.h"

namespace {

std::mutex outputMutex;
std::FILE* record = nullptr;

std::mutex inputMutex;
std::condition_variable inputChanged;
std::vector<std::string> inputLines;

bool ignoreShutdown = false;
bool ignoreTerm = false;

void note(const std::string& line) {
    std::lock_guard<std::mutex> lock(outputMutex);
    if (record != nullptr) {
        std::fputs((line + "\n").c_str(), record);
        std::fflush(record);
    }
}

std::string now() {
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
}

[[noreturn]] void finish(int code) {
    note("exit-at " + now());
    note("exit " + std::to_string(code));
    std::lock_guard<std::mutex> lock(outputMutex);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

void write(std::FILE* stream, std::string text) {
    for (std::string::size_type at = text.find("\\n"); at != std::string::npos;
         at = text.find("\\n", at + 1)) {
        text.replace(at, 2, "\n");
    }
    text += "\n";
    std::lock_guard<std::mutex> lock(outputMutex);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

void readInput() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        note("in-at " + now());
        note("in " + line);
        if (line == "<Shutdown/>" && !ignoreShutdown) {
            finish(0);
        }
        std::lock_guard<std::mutex> lock(inputMutex);
        inputLines.push_back(line);
        inputChanged.notify_all();
    }
    note("eof");
    finish(0);
}

void onSignal(uint32_t event) {
    using vorn::platform::ProcessSignals;
    if (event == ProcessSignals::SHUTDOWN) {
        note("signal TERM");
        if (!ignoreTerm) {
            finish(128 + 15);
        }
        return;
    }
    note("signal " + std::to_string(event));
    finish(1);
}

// The descriptors beyond 0 to 2 open now, as "NUMBER TARGET"; the listing's own is left out.
std::vector<std::string> openDescriptors() {
    std::vector<std::string> found;
    const std::filesystem::path listing =
        std::filesystem::path("/proc") / std::filesystem::read_symlink("/proc/self") / "fd";
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(listing)) {
        std::error_code gone;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), gone);
        const std::string number = entry.path().filename().string();
        if (!gone && std::stoi(number) > 2 && target != listing) {
            found.push_back(number + " " + target.string());
        }
    }
    return found;
}

std::string argumentOf(const std::string& line, const std::string& command) {
    return line.size() > command.size() ? line.substr(command.size() + 1) : std::string();
}

} // namespace

int main(int argc, char** argv) {
    // Before this program opens anything itself.
    const std::vector<std::string> inherited = openDescriptors();
    vorn::platform::ProcessSignals::blockStopSignals();
    const std::string program = vorn::platform::programPath();
    record = std::fopen((program + ".record").c_str(), "a");
    // The link names the reading process.
    note("pid " + std::filesystem::read_symlink("/proc/self").string());
    note("cwd " + std::filesystem::current_path().string());
    for (int i = 1; i < argc; ++i) {
        note(std::string("arg ") + argv[i]);
    }
    for (const std::string& descriptor : inherited) {
        note("fd " + descriptor);
    }

    const char* scriptName = std::getenv("ZEL_TEST_CHILD_SCRIPT");
    std::vector<std::string> script;
    if (scriptName != nullptr) {
        std::ifstream in(scriptName);
        std::string line;
        while (std::getline(in, line)) {
            script.push_back(line);
            ignoreShutdown = ignoreShutdown || line == "ignore-shutdown";
            ignoreTerm = ignoreTerm || line == "ignore-term";
        }
    }
    const std::filesystem::path scriptDir =
        scriptName != nullptr ? std::filesystem::path(scriptName).parent_path() : std::filesystem::path();

    vorn::platform::ProcessSignals::startSignalThread(onSignal);
    std::thread reader(readInput);
    reader.detach();

    std::size_t awaited = 0;
    for (const std::string& line : script) {
        if (line.rfind("print ", 0) == 0) {
            write(stdout, argumentOf(line, "print"));
        } else if (line.rfind("eprint ", 0) == 0) {
            write(stderr, argumentOf(line, "eprint"));
        } else if (line.rfind("await-file ", 0) == 0) {
            const std::filesystem::path file = scriptDir / argumentOf(line, "await-file");
            while (!std::filesystem::exists(file)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } else if (line.rfind("await ", 0) == 0) {
            const std::string text = argumentOf(line, "await");
            std::unique_lock<std::mutex> lock(inputMutex);
            for (;;) {
                bool found = false;
                for (; awaited < inputLines.size() && !found; ++awaited) {
                    found = inputLines[awaited].find(text) != std::string::npos;
                }
                if (found) {
                    break;
                }
                inputChanged.wait(lock);
            }
        } else if (line.rfind("exit ", 0) == 0) {
            finish(std::atoi(argumentOf(line, "exit").c_str()));
        } else if (line == "crash") {
            note("crash");
            std::abort();
        }
    }
    note("script done");
    // The reader thread or the signal thread ends the process.
    std::mutex idle;
    std::unique_lock<std::mutex> lock(idle);
    std::condition_variable never;
    never.wait(lock, [] { return false; });
    return 0;
}

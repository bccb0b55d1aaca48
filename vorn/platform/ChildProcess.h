#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorn {
namespace platform {

// A program run as a child process, for tests that drive whole programs: this object writes its
// standard input through a pipe and collects its standard output line by line and its standard
// error as text. The child starts with no signal blocked and the stop signals and SIGPIPE at their
// defaults, whatever this process has set, and with no descriptor of this process but the three.
class ChildProcess {
public:
    // STOP freezes the program until CONTINUE.
    enum Signal { INTERRUPT, QUIT, HANGUP, TERMINATE, KILL, STOP, CONTINUE };

    // Starts program (a path; argv[0] is the program) with the arguments. environment: "NAME=value"
    // entries added to this process's environment, replacing variables of the same name. directory:
    // the working directory, empty for this process's own. std::runtime_error with the system's text
    // when the program cannot be started.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment = std::vector<std::string>(),
                 const std::string& directory = std::string());
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills the program if it still runs and waits for its end.
    ~ChildProcess();

    // The whole lines of standard output so far, without their line ends.
    std::vector<std::string> getLines();
    // Standard error so far.
    std::string getErrors();

    // Waits until standard output holds a line that starts with prefix (skipping the first skip such
    // lines) and returns it; the empty text after the time-out or when the output ended without it.
    std::string awaitLine(const std::string& prefix, std::chrono::milliseconds timeout, std::size_t skip = 0);

    // Writes text to standard input; false when the program no longer reads it.
    bool send(const std::string& text);
    void closeInput();

    void signal(Signal signal);

    // Waits for the program's end: its exit code, 128 plus the signal number when a signal ended it,
    // -1 after the time-out.
    int wait(std::chrono::milliseconds timeout);

    int getProcessId() const { return processId; }

private:
    void collect();

    int processId;
    int input;
    int output;
    int errors;
    std::thread reader;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::string partialLine;
    std::string errorText;
    bool ended;
    int status;
};

} // namespace platform
} // namespace vorn

#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace hsi88 {

// Runs hsi88-sim as a program of its own, for tests: its standard input is a pipe that this object
// writes, its output is kept in a file of a private directory. The program ends with its input,
// when the object goes at the latest. The program inherits this process's environment
// (VORN_DEVICE_DIR among it).
class Hsi88Process {
public:
    Hsi88Process(const std::string& program, const std::vector<std::string>& arguments);
    Hsi88Process(const Hsi88Process&) = delete;
    Hsi88Process& operator=(const Hsi88Process&) = delete;
    ~Hsi88Process();

    // Waits until the program has written a line of output that starts with prefix, after skip such
    // lines, and returns that line; the empty text after the time-out or once the program has ended
    // without it.
    std::string awaitLine(const std::string& prefix, std::chrono::milliseconds timeout, size_t skip = 0);
    // Every line the program has written so far.
    std::vector<std::string> getLines();
    // Sends one command line to the program.
    void send(const std::string& line);
    // Ends the program's input and waits for its end; returns its exit status, -1 after the time-out.
    int finish(std::chrono::milliseconds timeout);

private:
    bool hasEnded();

    std::string directory;
    std::ofstream input;
    int status;
};

} // namespace hsi88

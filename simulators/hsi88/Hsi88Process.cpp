#include "simulators/hsi88/Hsi88Process.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace hsi88 {

namespace {

// The text as one word for the shell.
std::string quoted(const std::string& text) {
    std::string word = "'";
    for (char c : text) {
        if (c == '\'') {
            word += "'\\''";
        } else {
            word += c;
        }
    }
    return word + "'";
}

// Output can only be watched by looking at its file again and again; this is the pace.
const std::chrono::milliseconds pollPace(10);

} // namespace

Hsi88Process::Hsi88Process(const std::string& program, const std::vector<std::string>& arguments)
    : status(-1) {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && directory.empty(); ++attempt) {
        std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("hsi88-sim-" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) directory = candidate.string();
    }
    if (directory.empty()) throw std::runtime_error("no directory for hsi88-sim");
    std::string command = quoted(program);
    for (const std::string& argument : arguments)
        command += " " + quoted(argument);
    const std::string in = quoted(directory + "/in");
    if (std::system(("mkfifo " + in).c_str()) != 0) throw std::runtime_error("no pipe for hsi88-sim");
    // The status file appears when the program has ended.
    std::string shell = "{ " + command + " <" + in + " >" + quoted(directory + "/out") + " 2>" +
                        quoted(directory + "/err") + "; echo $? >" + quoted(directory + "/status.tmp") +
                        " && mv " + quoted(directory + "/status.tmp") + " " + quoted(directory + "/status") +
                        "; } &";
    if (std::system(shell.c_str()) != 0) throw std::runtime_error("hsi88-sim not started");
    // Opening the pipe waits until the program's shell has opened its end.
    input.open(directory + "/in");
    if (!input) throw std::runtime_error("no input for hsi88-sim");
}

Hsi88Process::~Hsi88Process() {
    finish(std::chrono::minutes(1));
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

std::vector<std::string> Hsi88Process::getLines() {
    std::vector<std::string> lines;
    std::ifstream out(directory + "/out");
    // Only whole lines: the program may be in the middle of one.
    std::stringstream text;
    text << out.rdbuf();
    std::string all = text.str();
    size_t start = 0;
    for (size_t end = all.find('\n'); end != std::string::npos; end = all.find('\n', start)) {
        lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool Hsi88Process::hasEnded() {
    std::error_code error;
    return std::filesystem::exists(directory + "/status", error);
}

std::string Hsi88Process::awaitLine(const std::string& prefix, std::chrono::milliseconds timeout,
                                    size_t skip) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Looked at before the lines: output written before the end is then seen in full.
        bool ended = hasEnded();
        size_t seen = 0;
        for (const std::string& line : getLines()) {
            if (line.compare(0, prefix.size(), prefix) == 0 && seen++ == skip) return line;
        }
        if (ended || std::chrono::steady_clock::now() >= deadline) return std::string();
        std::this_thread::sleep_for(pollPace);
    }
}

void Hsi88Process::send(const std::string& line) {
    input << line << '\n';
    input.flush();
}

int Hsi88Process::finish(std::chrono::milliseconds timeout) {
    if (input.is_open()) input.close();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!hasEnded()) {
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(pollPace);
    }
    if (status < 0) {
        std::ifstream file(directory + "/status");
        file >> status;
    }
    return status;
}

} // namespace hsi88

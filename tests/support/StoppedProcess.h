#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

// Whether every thread of the process has stopped (as by SIGSTOP), waited for up to patience: a stop
// signal takes a moment to reach them all, and a thread still running may yet answer.
inline bool awaitStopped(int processId, std::chrono::milliseconds patience) {
    const auto end = std::chrono::steady_clock::now() + patience;
    const std::string tasks = "/proc/" + std::to_string(processId) + "/task";
    while (std::chrono::steady_clock::now() < end) {
        bool stopped = true;
        for (const auto& task : std::filesystem::directory_iterator(tasks)) {
            std::ifstream stat(task.path() / "stat");
            const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            // The state follows the name in parentheses, which may hold blanks of its own.
            const std::size_t name = text.rfind(')');
            if (name == std::string::npos || text.compare(name + 1, 3, " T ") != 0) stopped = false;
        }
        if (stopped) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

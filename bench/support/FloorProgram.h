#pragma once
// What the floor programs share: each runs the parts of a measured way as processes of its own, with
// nothing but system calls between them.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

// A failed system call: what was tried and the system's reason.
[[noreturn]] inline void failWithErrno(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Starts a process that runs body (returning its exit code) and ends; body's exception is printed with
// the program's name and ends the process with 1. Called before the caller starts threads of its own.
template <typename Body> pid_t startFloorProcess(const char* program, Body body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) failWithErrno("fork");
    if (child > 0) return child;
    int code = 1;
    try {
        code = body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
    }
    std::_Exit(code);
}

// An option's decimal value within [low, high]; false for anything else.
inline bool parseOptionNumber(const char* text, uint32_t low, uint32_t high, uint32_t& value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

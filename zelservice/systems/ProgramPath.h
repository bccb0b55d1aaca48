#pragma once

#include <string>

// The path that the program was started with (on Linux the frame reads it from /proc/self/exe).
// Files that live beside the program, such as the decoder state file, are placed by it. The frame
// sets it at start-up, before any system exists; tests point it into a directory of their own.
class ProgramPath {
public:
    static void set(const std::string& path);
    // Empty until set: files beside the program then go into the working directory.
    static std::string get();
};

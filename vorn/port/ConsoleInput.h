#pragma once

#include <istream>
#include <streambuf>

#include "vorn/thread/Event.h"

namespace vorn {

// Standard input as a stream whose reading another thread can end: after wake, a read that waits and
// every later one find the end of the input, so the console reader stops as at the end of its input.
class ConsoleInput : public std::streambuf {
public:
    ConsoleInput();
    ~ConsoleInput() override;

    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    std::istream& getStream() { return stream; }

    // Safe from any thread, also before anyone reads; for good.
    void wake();

protected:
    // vorn::NativeException when standard input cannot be read.
    int_type underflow() override;

private:
    static const int bufferSize = 4096;

    Event woken;
    char buffer[bufferSize];
    std::istream stream;
};

} // namespace vorn

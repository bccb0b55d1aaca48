// P50Xa: the completion of a text line.

#include <string>

#include "vandrelservice/EmulatorIB.h"

bool EmulatorIB::parseP50XaCommand() {
    if (bufferCount == 0 || buffer[bufferCount - 1] != '\r') {
        return false;
    }
    buffer[bufferCount - 1] = 0;
    // The line ends at its first zero byte.
    const std::string raw(reinterpret_cast<const char*>(buffer));
    if (raw.empty()) {
        answer("");
        return true;
    }
    // A line whose word is not known is consumed without an answer.
    return true;
}

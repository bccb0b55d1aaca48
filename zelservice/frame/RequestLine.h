#pragma once

#include <string>

// What a protocol handler answers, once, in place of a request line longer than its reader takes
// (the rest of that line is skipped); the channel stays open.
std::string lineTooLongAnswer();

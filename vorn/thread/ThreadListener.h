#pragma once

#include <exception>

namespace vorn {

// Told when a thread's run ended with an exception derived from std::exception.
class ThreadListener {
public:
    virtual void notifyException(std::exception& e) = 0;
    virtual ~ThreadListener() {}
};

} // namespace vorn

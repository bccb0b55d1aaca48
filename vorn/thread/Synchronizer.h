#pragma once

#include "vorn/thread/Mutex.h"

namespace vorn {

// Holds a mutex for its own lifetime; it must end on the thread that made it.
class Synchronizer {
public:
    explicit Synchronizer(Mutex& mutex);
    ~Synchronizer();
    Synchronizer(const Synchronizer&) = delete;
    Synchronizer& operator=(const Synchronizer&) = delete;

private:
    Mutex& mutex;
};

} // namespace vorn

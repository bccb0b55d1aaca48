/*
 * A scoped lock: the constructor locks and the destructor unlocks the same referenced Mutex.
 */
#include "vorn/thread/Synchronizer.h"

namespace vorn {

Synchronizer::Synchronizer(Mutex& held) : mutex(held) {
    held.lock();
}

Synchronizer::~Synchronizer() {
    mutex.unlock();
}

} // namespace vorn

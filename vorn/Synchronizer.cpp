#include "vorn/Synchronizer.h"

namespace vorn {

Synchronizer::Synchronizer(Mutex& mutex) : mutex(mutex) {
    mutex.lock();
}

Synchronizer::~Synchronizer() {
    mutex.unlock();
}

} // namespace vorn

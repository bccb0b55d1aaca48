#pragma once

#include <atomic>
#include <cstdint>

#include "vorn/core/ResourceManager.h"
#include "vorn/thread/Event.h"
#include "vorn/thread/Mutex.h"

namespace vorn {

// Counts the threads made in it that have not yet ended (or been released unstarted) and lets a
// caller wait until they have all ended.
class ThreadGroup {
public:
    ThreadGroup();
    virtual ~ThreadGroup();
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    void add();
    // exitEvent: the ending member's exit event, empty for a member that never ran. When the count
    // drops to 0 it is kept, so that join can wait until that member has really ended.
    void remove(const ResourceManager& exitEvent);
    uint32_t size() const;

    // Waits until the group is empty and the member that emptied it has ended; interruptible
    // (InterruptException). Members that join afterwards are not waited for.
    void join();

private:
    std::atomic<uint32_t> count;
    Mutex mutex;
    Event event; // manual-reset; set exactly while count is 0
    ResourceManager lastHandle;
};

} // namespace vorn

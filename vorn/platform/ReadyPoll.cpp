/*
 * Wraps an epoll set in which each descriptor is registered with a caller's 64-bit tag. wait turns
 * the kernel's event bits back into that tag plus readable, writable and hang-up flags. add and
 * change register level-triggered interest, while addOneShot and arm keep EPOLLONESHOT so a
 * reported descriptor stays silent until rearmed.
 */
#include "vorn/platform/ReadyPoll.h"

#include "vorn/core/Exception.h"

#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>
#include <vector>

namespace vorn::platform {

namespace {

// Every add and modify goes through here; a failure throws NetException with errno.
void control(int32_t poll, int operation, int32_t descriptor, uint64_t tag, uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = tag;
    if (epoll_ctl(poll, operation, descriptor, &event) != 0) throw NetException(static_cast<int32_t>(errno));
}

uint32_t watched(bool forWrite) {
    // EPOLLRDHUP is always included, so the peer closing its side shows up as readable and the
    // reader meets the end of stream.
    return EPOLLIN | EPOLLRDHUP | (forWrite ? EPOLLOUT : 0u);
}

} // namespace

ReadyPoll::ReadyPoll() : descriptor_(epoll_create1(EPOLL_CLOEXEC)) {
    if (descriptor_ < 0) throw NetException(static_cast<int32_t>(errno));
}

ReadyPoll::~ReadyPoll() {
    ::close(descriptor_);
}

void ReadyPoll::add(int32_t descriptor, uint64_t tag, bool forWrite) {
    control(descriptor_, EPOLL_CTL_ADD, descriptor, tag, watched(forWrite));
}

void ReadyPoll::change(int32_t descriptor, uint64_t tag, bool forWrite) {
    control(descriptor_, EPOLL_CTL_MOD, descriptor, tag, watched(forWrite));
}

void ReadyPoll::remove(int32_t descriptor) {
    epoll_event unused{};
    // Failure is ignored: the descriptor may already be out of the set.
    epoll_ctl(descriptor_, EPOLL_CTL_DEL, descriptor, &unused);
}

void ReadyPoll::addOneShot(int32_t descriptor, uint64_t tag) {
    control(descriptor_, EPOLL_CTL_ADD, descriptor, tag, watched(false) | EPOLLONESHOT);
}

void ReadyPoll::arm(int32_t descriptor, uint64_t tag, bool armed) {
    // With armed false only EPOLLONESHOT is set; hang-up and error, which epoll reports whatever
    // the mask, still fire once.
    control(descriptor_, EPOLL_CTL_MOD, descriptor, tag, (armed ? watched(false) : 0u) | EPOLLONESHOT);
}

int32_t ReadyPoll::wait(Ready* ready, int32_t capacity, int32_t timeoutMs) {
    std::vector<epoll_event> events(static_cast<size_t>(capacity > 0 ? capacity : 1));
    int count = epoll_wait(descriptor_, events.data(), static_cast<int>(events.size()), timeoutMs);
    if (count < 0) {
        // A signal counts as a wait that found nothing.
        if (errno == EINTR) return 0;
        throw NetException(static_cast<int32_t>(errno));
    }
    for (int i = 0; i < count; ++i) {
        const uint32_t what = events[static_cast<size_t>(i)].events;
        ready[i].tag = events[static_cast<size_t>(i)].data.u64;
        ready[i].readable = (what & (EPOLLIN | EPOLLRDHUP)) != 0;
        ready[i].writable = (what & EPOLLOUT) != 0;
        ready[i].hangUp = (what & (EPOLLHUP | EPOLLERR)) != 0;
    }
    return count;
}

} // namespace vorn::platform

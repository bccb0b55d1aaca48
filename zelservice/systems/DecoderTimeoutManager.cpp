/*
 * Schedules at most one delayed switch-off per accessory address and protocol. manage is called
 * with each executed Set: it first drops any pending timer for the address through deleteTimer,
 * then, for a switch-on with a non-zero Timeout, lets createTimer build a level-0 order and start
 * it on a thread of its own. The timers map holds what can still be cancelled, and threads holds
 * what cancelAll must still wait for.
 */
#include "zelservice/systems/DecoderTimeoutManager.h"

#include <algorithm>

#include "vorn/thread/Synchronizer.h"
#include "zelservice/systems/DecoderMemory.h"
#include "zelservice/systems/DigitalSystem.h"
#include "zelservice/vocabulary/DecoderDto.h"

namespace {

// Uses the same key as DecoderMemory, so a Set for another port of the same address replaces that
// address's timer; the protocol must not be null.
std::string keyOf(const DecoderDto& decoder) {
    return DecoderMemory::makeKey(decoder.getAddress(), *decoder.getProtocol());
}

} // namespace

vorn::Logger DecoderTimeoutManager::logger =
    vorn::Logger::getInstance(vorn::Logger::ERROR, "DecoderTimeoutManager");

DecoderTimeoutManager::DecoderTimeoutManager(vorn::Pointer<DigitalSystem> digitalSystem)
    : system(digitalSystem) {}

DecoderTimeoutManager::~DecoderTimeoutManager() {
    cancelAll();
}

void DecoderTimeoutManager::manage(vorn::Pointer<DecoderDto> decoder) {
    // This runs first in every case, so a switch-off, or a switch-on without Timeout, still
    // cancels the earlier pending switch-off.
    deleteTimer(decoder);
    vorn::Pointer<unsigned int> timeout = decoder->getTimeOut();
    if (*decoder->getLevel() != 0 && !timeout.isNull() && *timeout != 0) {
        createTimer(decoder);
    }
}

void DecoderTimeoutManager::deleteTimer(vorn::Pointer<DecoderDto> decoder) {
    std::map<std::string, vorn::Pointer<RunnableTimer>>::iterator found = timers.find(keyOf(*decoder));
    if (found == timers.end()) {
        return;
    }
    // The timer is cancelled, not merely forgotten: its thread stays in threads and may still run
    // until cancelAll waits for it.
    RunnableTimer::cancel(found->second);
    timers.erase(found);
}

void DecoderTimeoutManager::createTimer(vorn::Pointer<DecoderDto> decoder) {
    // The order is a new object holding only address, protocol, port and level 0, so the job sends
    // a plain switch-off of that port whatever becomes of the request.
    vorn::Pointer<DecoderDto> order =
        vorn::DynamicPointer<DecoderDto>(new DecoderDto(decoder->getAddress(), decoder->getProtocol()));
    order->setPort(decoder->getPort());
    order->setLevel(vorn::DynamicPointer<unsigned int>(new unsigned int(0)));
    vorn::Pointer<RunnableTimer> job = vorn::DynamicPointer<RunnableTimer>(new RunnableTimer(system, order));

    // Threads of jobs that are over need no waiting for any more.
    threads.erase(std::remove_if(
                      threads.begin(), threads.end(),
                      [](const vorn::Thread& thread) { return thread.getState() == vorn::Thread::FINISHED; }),
                  threads.end());
    // The delay is the request's Timeout, which manage has already checked is present and not 0.
    threads.push_back(RunnableTimer::start(job, *decoder->getTimeOut()));
    timers[keyOf(*decoder)] = job;
}

vorn::Pointer<RunnableTimer> DecoderTimeoutManager::getTimer(vorn::Pointer<DecoderDto> decoder) {
    std::map<std::string, vorn::Pointer<RunnableTimer>>::iterator found = timers.find(keyOf(*decoder));
    return found == timers.end() ? vorn::Pointer<RunnableTimer>() : found->second;
}

void DecoderTimeoutManager::cancelAll() {
    std::vector<vorn::Thread> running;
    {
        // Cancelling and swapping out under the command lock means no Set can add a timer in
        // between; the wait comes after the lock is released, because a due job may be blocked on
        // it.
        DigitalSystem::CommandGuard lock(*system);
        for (std::pair<const std::string, vorn::Pointer<RunnableTimer>>& entry : timers) {
            RunnableTimer::cancel(entry.second);
        }
        timers.clear();
        running.swap(threads);
    }
    // Every job now ends without touching the system, once it has the command lock. The wait is not
    // cut short by an interrupt: the system may be gone right after; the interrupt is kept.
    for (vorn::Thread& thread : running) {
        thread.awaitEnd();
    }
}

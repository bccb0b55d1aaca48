#include "zelservice/signal/SignalFifo.h"

#include <iterator>

#include "vorn/core/Exception.h"
#include "vorn/thread/Synchronizer.h"

vorn::Logger SignalFifo::logger = vorn::Logger::getInstance(vorn::Logger::OFF, "SignalFifo");

SignalFifo::SignalFifo() : lane(0) {}

SignalFifo::~SignalFifo() = default;

SignalFifo::ReplaceKey SignalFifo::replaceKey(const FifoElement& element) {
    return ReplaceKey(static_cast<uint32_t>(element.protocolType), element.address, element.functionIndex,
                      element.packetKind);
}

void SignalFifo::push(const FifoElement& element) {
    pushAll(&element, 1);
}

void SignalFifo::push(vorn::Pointer<FifoElement> elements, unsigned char count) {
    if (count == 0) {
        return;
    }
    // Checks that the array holds count elements before anything is queued.
    (void)elements[count - 1];
    pushAll(~elements[0], count);
}

void SignalFifo::pushAll(const FifoElement* elements, uint32_t count) {
    vorn::Synchronizer lock(mutex);
    // Per key of this push, the packets that waited before it. The new packets go in before the first of
    // them, in their own order, then the old ones leave.
    std::map<ReplaceKey, std::vector<Queue::iterator>> earlier;
    for (uint32_t i = 0; i < count; ++i) {
        const FifoElement& element = elements[i];
        if (!element.replaceable) {
            queue.push_back(element);
            continue;
        }
        ReplaceKey key = replaceKey(element);
        std::vector<Queue::iterator>& current = waiting[key];
        auto old = earlier.find(key);
        if (old == earlier.end()) {
            old = earlier.emplace(key, std::move(current)).first;
            current.clear();
        }
        if (!old->second.empty()) {
            current.push_back(queue.insert(old->second.front(), element));
        } else {
            queue.push_back(element);
            current.push_back(std::prev(queue.end()));
        }
    }
    for (auto& entry : earlier) {
        for (Queue::iterator stale : entry.second) {
            queue.erase(stale);
        }
    }
}

bool SignalFifo::pop(FifoElement& element) {
    vorn::Synchronizer lock(mutex);
    vorn::Pointer<FifoElement>& slot = repeatSlots[lane];
    if (!slot.isNull()) {
        element = *slot;
        slot.setNull();
    } else if (!queue.empty()) {
        element = queue.front();
        if (element.replaceable) {
            auto entry = waiting.find(replaceKey(element));
            // The front is the oldest waiting packet of its key.
            entry->second.erase(entry->second.begin());
            if (entry->second.empty()) {
                waiting.erase(entry);
            }
        }
        queue.pop_front();
    } else {
        return false;
    }
    if (element.repeatCount != 0) {
        slot = vorn::DynamicPointer<FifoElement>(new FifoElement(element));
        slot->repeatCount = static_cast<uint8_t>(element.repeatCount - 1);
    }
    lane = lane == 0 ? 1 : 0;
    return true;
}

FifoElement SignalFifo::pop() {
    FifoElement element;
    if (!pop(element)) {
        throw vorn::IndexOutOfBoundsException(0, -1, true);
    }
    return element;
}

bool SignalFifo::isEmpty() {
    vorn::Synchronizer lock(mutex);
    return queue.empty();
}

uint32_t SignalFifo::getSize() {
    vorn::Synchronizer lock(mutex);
    return static_cast<uint32_t>(queue.size());
}

void SignalFifo::dropRefresh() {
    vorn::Synchronizer lock(mutex);
    for (vorn::Pointer<FifoElement>& slot : repeatSlots) {
        if (!slot.isNull() && slot->refresh) {
            slot.setNull();
        }
    }
    // Refresh packets are never replaceable, so none of them is listed among the waiting states.
    for (Queue::iterator element = queue.begin(); element != queue.end();) {
        element = element->refresh ? queue.erase(element) : std::next(element);
    }
}

bool SignalFifo::holdsCommands() {
    vorn::Synchronizer lock(mutex);
    for (const vorn::Pointer<FifoElement>& slot : repeatSlots) {
        if (!slot.isNull() && !slot->refresh) {
            return true;
        }
    }
    for (const FifoElement& element : queue) {
        if (!element.refresh) {
            return true;
        }
    }
    return false;
}

#include "zelservice/signal/SignalFifo.h"

#include <algorithm>
#include <iterator>

#include "vorn/core/Exception.h"
#include "vorn/thread/Synchronizer.h"

vorn::Logger SignalFifo::logger = vorn::Logger::getInstance(vorn::Logger::OFF, "SignalFifo");

SignalFifo::SignalFifo() : accessoriesWaiting(0), lane(0) {}

SignalFifo::~SignalFifo() = default;

SignalFifo::ReplaceKey SignalFifo::replaceKey(const FifoElement& element) {
    return ReplaceKey(static_cast<uint32_t>(element.protocolType), element.address, element.functionIndex,
                      element.packetKind);
}

SignalFifo::OutputKey SignalFifo::outputKey(const FifoElement& element) {
    return OutputKey(static_cast<uint32_t>(element.protocolType), element.address, element.accessoryPort);
}

SignalFifo::LocoKey SignalFifo::locoKey(const FifoElement& element) {
    return LocoKey(static_cast<uint32_t>(element.protocolType), element.address);
}

bool SignalFifo::givesWay(const FifoElement& earlier, bool on) {
    return on || !earlier.accessoryOn;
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
        if (element.toggle != FifoElement::NO_TOGGLE) {
            uint32_t words = 1;
            while (i + words < count && elements[i + words].toggle == element.toggle &&
                   locoKey(elements[i + words]) == locoKey(element)) {
                ++words;
            }
            pushToggle(&element, words);
            i += words - 1;
            continue;
        }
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

void SignalFifo::pushToggle(const FifoElement* words, uint32_t count) {
    const LocoKey key = locoKey(words[0]);
    const bool direction = words[0].toggle == FifoElement::DIRECTION_TOGGLE;
    auto latest = waitingToggles.find(key);
    if (latest != waitingToggles.end()) {
        if (direction) {
            for (Queue::iterator word : latest->second) {
                queue.erase(word);
            }
            waitingToggles.erase(latest);
            return;
        }
        // The waiting impulse is no longer the latest: one after the programming toggle must not
        // cancel it.
        waitingToggles.erase(latest);
    }
    std::vector<Queue::iterator> queued;
    for (uint32_t i = 0; i < count; ++i) {
        queue.push_back(words[i]);
        queued.push_back(std::prev(queue.end()));
    }
    if (direction) {
        waitingToggles.emplace(key, std::move(queued));
    }
}

uint32_t SignalFifo::countGivingWay(const OutputKey& key, bool on) {
    auto found = waitingOutputs.find(key);
    if (found == waitingOutputs.end()) {
        return 0;
    }
    uint32_t count = 0;
    for (Queue::iterator element : found->second) {
        if (givesWay(*element, on)) {
            ++count;
        }
    }
    return count;
}

bool SignalFifo::switchingOn(const OutputKey& key) {
    for (const vorn::Pointer<FifoElement>& slot : repeatSlots) {
        if (!slot.isNull() && slot->accessory && slot->accessoryOn && outputKey(*slot) == key) {
            return true;
        }
    }
    auto found = waitingOutputs.find(key);
    return found != waitingOutputs.end() &&
           std::any_of(found->second.begin(), found->second.end(),
                       [](Queue::iterator element) { return element->accessoryOn; });
}

bool SignalFifo::roomFor(const OutputKey& key, bool on, bool outputOn) {
    if (!on && (outputOn || switchingOn(key))) {
        return true;
    }
    return accessoriesWaiting - countGivingWay(key, on) < ACCESSORY_LIMIT;
}

bool SignalFifo::hasRoomForAccessory(ProtocolType type, uint32_t module, uint8_t port, bool on,
                                     bool outputOn) {
    vorn::Synchronizer lock(mutex);
    return roomFor(OutputKey(static_cast<uint32_t>(type), module, port), on, outputOn);
}

bool SignalFifo::isSwitchingOn(ProtocolType type, uint32_t module, uint8_t port) {
    vorn::Synchronizer lock(mutex);
    return switchingOn(OutputKey(static_cast<uint32_t>(type), module, port));
}

bool SignalFifo::pushAccessory(vorn::Pointer<FifoElement> elements, unsigned char count, bool outputOn) {
    if (count == 0) {
        return true;
    }
    // Checks that the array holds count elements before anything changes.
    (void)elements[count - 1];
    const OutputKey key = outputKey(*elements[0]);
    const bool on = elements[0]->accessoryOn;
    vorn::Synchronizer lock(mutex);
    if (!roomFor(key, on, outputOn)) {
        return false;
    }
    for (vorn::Pointer<FifoElement>& slot : repeatSlots) {
        if (!slot.isNull() && slot->accessory && outputKey(*slot) == key && givesWay(*slot, on)) {
            slot.setNull();
        }
    }
    std::vector<Queue::iterator>& entry = waitingOutputs[key];
    std::vector<Queue::iterator> kept;
    for (Queue::iterator earlier : entry) {
        if (givesWay(*earlier, on)) {
            queue.erase(earlier);
            --accessoriesWaiting;
        } else {
            kept.push_back(earlier);
        }
    }
    entry.swap(kept);
    for (int32_t i = 0; i < count; ++i) {
        queue.push_back(*elements[i]);
        entry.push_back(std::prev(queue.end()));
        ++accessoriesWaiting;
    }
    return true;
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
        } else if (element.accessory) {
            auto entry = waitingOutputs.find(outputKey(element));
            entry->second.erase(entry->second.begin());
            if (entry->second.empty()) {
                waitingOutputs.erase(entry);
            }
            --accessoriesWaiting;
        } else if (element.toggle == FifoElement::DIRECTION_TOGGLE) {
            // A word of the listed impulse going out starts it. The rest of a pair started before is
            // listed nowhere.
            auto entry = waitingToggles.find(locoKey(element));
            if (entry != waitingToggles.end() &&
                std::find(entry->second.begin(), entry->second.end(), queue.begin()) != entry->second.end()) {
                waitingToggles.erase(entry);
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
    // Refresh packets are neither state packets nor accessory commands, so none of them is listed as
    // waiting.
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

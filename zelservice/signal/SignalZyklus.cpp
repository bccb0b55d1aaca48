/*
 * Keeps the latest state of each locomotive in a map keyed by address and protocol type, with a
 * cursor that refresh calls walk round in key order. clear, restore and setMfxEnabled rebuild the
 * map through reset, which puts the cursor on the idle placeholder. update drops that placeholder
 * the first time a locomotive arrives, and restore drops it when it is given states. The public
 * methods that touch the map take the mutex first, and reset expects it to be held already.
 */
#include "zelservice/signal/SignalZyklus.h"

#include <iterator>

#include "vorn/thread/Synchronizer.h"

SignalZyklus::SignalZyklus(bool withMfx) : idlePresent(false), passCounter(0), mfxEnabled(withMfx) {
    clear();
}

SignalZyklus::~SignalZyklus() = default;

void SignalZyklus::clear() {
    vorn::Synchronizer lock(mutex);
    reset();
}

void SignalZyklus::reset() {
    idlePresent = true;
    cycle.clear();
    if (mfxEnabled) {
        cycle.insert(createPair(createBakeGld()));
    }
    // insert's first is the iterator to the entry, so the first refresh after a reset sends the
    // idle placeholder.
    cursor = cycle.insert(createPair(createIdleGld())).first;
}

std::vector<Gld> SignalZyklus::getStates() {
    vorn::Synchronizer lock(mutex);
    std::vector<Gld> states;
    for (const auto& entry : cycle) {
        if (!entry.second.isIdle()) {
            states.push_back(entry.second);
        }
    }
    return states;
}

void SignalZyklus::restore(const std::vector<Gld>& states) {
    vorn::Synchronizer lock(mutex);
    reset();
    if (states.empty()) {
        return;
    }
    // Inserted as they are: update would let a multi-protocol state drop entries it stood beside.
    cycle.erase(GldKey(0, MOTOROLA));
    idlePresent = false;
    for (const Gld& state : states) {
        cycle.insert(createPair(state));
    }
    // The old cursor might point at an erased entry, so it is reseated on the lowest key.
    cursor = cycle.begin();
}

void SignalZyklus::setMfxEnabled(bool enabled) {
    vorn::Synchronizer lock(mutex);
    mfxEnabled = enabled;
    clear();
}

vorn::Pointer<Gld> SignalZyklus::update(Gld& state) {
    vorn::Synchronizer lock(mutex);
    bool moveCursor = false;
    vorn::Pointer<Gld> previous;
    // The first locomotive after a clear ends the idle placeholder, whatever its protocol.
    if (idlePresent) {
        // Erasing invalidates only iterators to the erased entry; when the cursor stood there,
        // moveCursor sends it to the new entry instead of leaving it dangling.
        Cycle::iterator idle = cycle.find(GldKey(0, MOTOROLA));
        if (idle != cycle.end()) {
            moveCursor = moveCursor || idle == cursor;
            cycle.erase(idle);
        }
        idlePresent = false;
    }
    GldKey stateKey = key(state);
    if (state.isMultiProtocol()) {
        // Walks every entry of this address, whatever its type, from the MOTOROLA key while the
        // address still matches; next is taken before the erase because erase invalidates entry.
        Cycle::iterator entry = cycle.lower_bound(GldKey(state.getAddress(), MOTOROLA));
        while (entry != cycle.end() && entry->first.getAddress() == state.getAddress()) {
            Cycle::iterator next = std::next(entry);
            moveCursor = moveCursor || entry == cursor;
            if (entry->first.getType() == stateKey.getType()) {
                // Only the entry of the same type is returned; entries of other types at this
                // address are dropped without a copy.
                previous = vorn::DynamicPointer<Gld>(new Gld(entry->second));
            }
            cycle.erase(entry);
            entry = next;
        }
    } else {
        Cycle::iterator entry = cycle.find(stateKey);
        if (entry != cycle.end()) {
            moveCursor = moveCursor || entry == cursor;
            previous = vorn::DynamicPointer<Gld>(new Gld(entry->second));
            cycle.erase(entry);
        }
    }
    // No entry with this key is left, so insert always adds one. For example, if the cursor is on
    // 5/MOTOROLA and 5/MOTOROLA is updated, the cursor moves to the new entry and it is refreshed
    // next.
    Cycle::iterator inserted = cycle.insert(createPair(state)).first;
    if (moveCursor) {
        cursor = inserted;
    }
    return previous;
}

Gld SignalZyklus::getGldForRefresh() {
    vorn::Synchronizer lock(mutex);
    // The map is never empty after reset, so begin() can be read. With entries A and B, calls give
    // A, then B; the third call finds end, passCounter becomes 1, and A comes again.
    if (cursor == cycle.end()) {
        ++passCounter;
        cursor = cycle.begin();
    }
    Gld state = cursor->second;
    ++cursor;
    return state;
}

uint32_t SignalZyklus::getRefreshCounter() {
    vorn::Synchronizer lock(mutex);
    return passCounter;
}

uint32_t SignalZyklus::getSize() {
    vorn::Synchronizer lock(mutex);
    return static_cast<uint32_t>(cycle.size());
}

GldKey SignalZyklus::key(const Gld& state) {
    return GldKey(state.getAddress(), state.getProtocol()->getType());
}

std::pair<GldKey, Gld> SignalZyklus::createPair(const Gld& state) {
    return std::pair<GldKey, Gld>(key(state), state);
}

Gld SignalZyklus::createIdleGld() {
    vorn::Pointer<bool> functions = vorn::DynamicPointer<bool>(new bool[1]{false}, 1);
    Gld idle(vorn::DynamicPointer<LocoProtocol>(new LocoProtocol("M1")), 0, DIRECTION_FORWARDS, 0, functions);
    idle.setIdle(true);
    return idle;
}

Gld SignalZyklus::createBakeGld() {
    Gld beacon(vorn::DynamicPointer<LocoProtocol>(new LocoProtocol("X0")), 0, DIRECTION_FORWARDS, 0,
               vorn::Pointer<bool>());
    beacon.setIdle(true);
    return beacon;
}

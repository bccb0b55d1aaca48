#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/thread/Mutex.h"
#include "zelservice/signal/Gld.h"
#include "zelservice/signal/GldKey.h"

// The refresh cycle: the latest state of every locomotive driven since the last clear, handed out round
// robin in key order whenever the signal FIFO runs empty. Without locomotives it holds the idle
// placeholder, so the track always carries a valid packet; with mfx it also holds the beacon placeholder.
// Every operation holds the cycle's mutex.
class SignalZyklus {
public:
    explicit SignalZyklus(bool mfxEnabled);
    virtual ~SignalZyklus();
    SignalZyklus(const SignalZyklus&) = delete;
    SignalZyklus& operator=(const SignalZyklus&) = delete;

    // Only the placeholders remain; the pass counter keeps its value.
    void clear();
    void setMfxEnabled(bool enabled);

    // Stores the state and returns a copy of the one it replaces for the same address and protocol type,
    // or null. A multi-protocol locomotive keeps only this entry. Refreshing goes on with the changed
    // locomotive when its old entry was the next one due.
    vorn::Pointer<Gld> update(Gld& state);
    // Copies of the locomotive states, placeholders left out, in key order.
    std::vector<Gld> getStates();
    // Only the placeholders, then exactly the given states (from getStates); refreshing starts with
    // the first entry.
    void restore(const std::vector<Gld>& states);
    // A copy of the next state due; the pass counter grows when the cycle starts over.
    Gld getGldForRefresh();
    uint32_t getRefreshCounter();
    // Entries, placeholders included.
    uint32_t getSize();

    static GldKey key(const Gld& state);
    static std::pair<GldKey, Gld> createPair(const Gld& state);
    static Gld createIdleGld();
    static Gld createBakeGld();

private:
    typedef std::map<GldKey, Gld> Cycle;

    // With the mutex held.
    void reset();

    bool idlePresent;
    uint32_t passCounter;
    Cycle cycle;
    vorn::Mutex mutex;
    Cycle::iterator cursor;
    bool mfxEnabled;
};

#pragma once

#include <atomic>
#include <cstdint>
#include <set>

#include "vorn/thread/SafeSet.h"

// What the emulated interface keeps in its own memory, apart from the layout: the settings of the
// serial dialogue and the special options, the turnout reservations and the accessories switched on,
// and the events collected for the control program's polls. It lives as long as the emulator and is
// never saved: every start of the service begins with the defaults.
//
// Threads: the commands read and write it on the port link's data reader thread under the emulator's
// lock; the event flags are also set by the client library's listener calls, and changedModules is
// shared with them under its own lock.
class InterfaceState {
public:
    static constexpr unsigned int SPECIAL_OPTIONS = 1000;
    // Special options with a meaning of their own.
    enum Option : unsigned int {
        TURNOUT_TIME = 6,
        FEEDBACK_GROUPS = 8,
        TURNOUT_MIN = 13,
        // The switching time of a turnout, in units of 50 ms.
        TURNOUT_MAX = 14,
        TIMER_SOURCE = 23,
        COUNTER_SOURCE = 24,
        // Set: a long break on the line leaves 2400 baud.
        BREAK_TO_2400 = 26,
        INTERFACE_ID = 907
    };

    InterfaceState();

    // Every special option at its start value, 38400 baud.
    void initOptions();
    // The reset of the Intellibox interface: the baud rate reads 0 until set again, no leading carriage
    // return, and no events, reservations or changed modules; the options and the feedback mode stay.
    void reset();

    // The 1000 special options of the Intellibox.
    unsigned char specialOptions[SPECIAL_OPTIONS];
    // The baud rate the interface reports; the virtual port has no rate of its own.
    uint32_t baudRate;
    // Text answers begin with a carriage return.
    bool leadingCr;
    // Feedback reads take the values held since the previous read, not the present ones (6051).
    bool feedbackAutoReset;
    // Speed 1 drives instead of stopping at once (the configuration's RailwareFix).
    bool railwareFix;
    // Turnout addresses reserved by the control program: a mark of the interface alone.
    std::set<uint16_t> reservedTurnouts;
    // Accessories switched on, which the 6051 command 32 switches off again, until init.
    std::set<uint32_t> switchedOnDecoders;
    // Since the last event poll: a short circuit began, the track power was reported, it was reported off.
    std::atomic<bool> shortCircuitEvent;
    std::atomic<bool> powerChangedEvent;
    std::atomic<bool> powerOffEvent;
    // Feedback modules (16 contacts, from 0) with a change not yet reported, or whose last report gave
    // a contact's peak that is over.
    SafeSet<unsigned char> changedModules;
};

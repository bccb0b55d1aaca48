#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <tuple>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/thread/Mutex.h"
#include "zelservice/signal/FifoElement.h"

// The packets waiting for the station, with two repeat lanes: pop serves the lanes alternately, and an
// element with a repeat count comes back in its own lane two pops later, before anything that waits,
// until its count is used up. So a repeated packet goes out with one other packet between its sendings.
//
// Clients may send locomotive commands faster than the rails carry them. A state packet of a locomotive
// (FifoElement::replaceable) that still waits is therefore replaced in place by the packets of the same
// locomotive and kind of a later push: the newest state keeps the place of the oldest, stale ones never
// reach the rails. The packets of one push are never collapsed among themselves, since a format may send
// one word twice on purpose.
//
// Accessory commands (FifoElement::accessory) are bounded per output of a module: only the last state
// asked for an output has to reach its decoder. A later command for an output drops what waits for it,
// repeat copies included, and joins the back of the queue, so that different outputs are switched in
// the order of their last requests (a turnout switched back and forth ends in the position last asked
// for). A switch-off drops only an earlier switch-off: the switch-on before it must reach the decoder
// first, or a coil switched on and off while it waited would never move. So at most a switch-on and a
// switch-off wait per output. A command is refused while ACCESSORY_LIMIT accessory packets wait besides
// those it would drop, unless it switches off an output that is on: one whose switch-on still waits
// here, or that the caller knows to be on. A coil switched on must go off again; any other switch-off
// only adds to what the track must carry before the next locomotive command. So at most the limit
// waits, and beyond it one switch-off per output that is on.
//
// A direction toggle impulse (FifoElement::toggle) flips the direction of an M1 decoder, so two of one
// locomotive cancel: a direction toggle pushed while the latest impulse of the same locomotive is a
// direction toggle of which no word has gone out drops that one and is not queued itself. Every later
// state still reaches the decoder, by its own words and the refresh cycle; only the number of flips
// counts for the direction, and it stays even or odd as it was. A pair that has started goes out whole,
// and a programming toggle is never dropped, nor cancels, nor lets an impulse before it cancel one after
// it. So, besides programming toggles and the impulse each left before it, at most one unsent direction
// toggle and the rest of one started pair wait per locomotive.
//
// Everything else is kept in arrival order and never dropped.
//
// Every operation holds the FIFO's mutex from entry to return.
class SignalFifo {
public:
    // At two sendings a packet, the longest accessory packet (DCC, about 6.5 ms) lets this many leave
    // the queue within a second.
    static constexpr uint32_t ACCESSORY_LIMIT = 64;

    SignalFifo();
    virtual ~SignalFifo();
    SignalFifo(const SignalFifo&) = delete;
    SignalFifo& operator=(const SignalFifo&) = delete;

    void push(const FifoElement& element);
    // The first count elements, in order, as one push.
    void push(vorn::Pointer<FifoElement> elements, unsigned char count);
    // The first count elements, in order: the packets of one accessory command, all for the same output
    // and action. false, and nothing changes, when the command finds no room. outputOn: the caller knows
    // the output to be on, so that a switch-off of it always finds room.
    bool pushAccessory(vorn::Pointer<FifoElement> elements, unsigned char count, bool outputOn = false);
    // Whether pushAccessory takes a command for that output of a module now.
    bool hasRoomForAccessory(ProtocolType type, uint32_t module, uint8_t port, bool on,
                             bool outputOn = false);
    // Whether a switch-on of that output of a module waits or has a repeat copy due. Since it may leave
    // for the track at any moment, a caller that checks for room and pushes later asks this first and
    // passes the answer as outputOn to both: the switch-off must follow that switch-on all the same.
    bool isSwitchingOn(ProtocolType type, uint32_t module, uint8_t port);

    // The next element due: the repeat copy of the current lane, else the oldest waiting element. false,
    // and nothing changes, when neither is there.
    bool pop(FifoElement& element);
    // As above; IndexOutOfBoundsException when nothing is due.
    FifoElement pop();

    // The waiting elements only; a repeat copy that is still due is not counted.
    bool isEmpty();
    uint32_t getSize();
    // Whether an element that is no refresh packet waits or has a repeat copy due.
    bool holdsCommands();
    // Drops the refresh packets that wait and their repeat copies.
    void dropRefresh();

private:
    typedef std::list<FifoElement> Queue;
    // protocol type, address, function index, packet kind
    typedef std::tuple<uint32_t, uint32_t, uint8_t, uint8_t> ReplaceKey;

    // protocol type, module, output
    typedef std::tuple<uint32_t, uint32_t, uint8_t> OutputKey;
    // protocol type, address
    typedef std::tuple<uint32_t, uint32_t> LocoKey;

    static ReplaceKey replaceKey(const FifoElement& element);
    static OutputKey outputKey(const FifoElement& element);
    static LocoKey locoKey(const FifoElement& element);
    // Whether a packet of an output gives way to a later command that switches it on or off.
    static bool givesWay(const FifoElement& earlier, bool on);
    void pushAll(const FifoElement* elements, uint32_t count);
    // The words of one toggle impulse, all of one locomotive and kind.
    void pushToggle(const FifoElement* words, uint32_t count);
    // How many of the waiting packets of the output give way to such a command.
    uint32_t countGivingWay(const OutputKey& key, bool on);
    bool switchingOn(const OutputKey& key);
    bool roomFor(const OutputKey& key, bool on, bool outputOn);

    static vorn::Logger logger;

    vorn::Mutex mutex;
    Queue queue;
    // The waiting state packets of each locomotive and kind, in queue order.
    std::map<ReplaceKey, std::vector<Queue::iterator>> waiting;
    // The waiting accessory packets of each output, in queue order, and their number.
    std::map<OutputKey, std::vector<Queue::iterator>> waitingOutputs;
    uint32_t accessoriesWaiting;
    // Per locomotive, the words of its latest toggle impulse while that is a direction toggle of which no
    // word has gone out.
    std::map<LocoKey, std::vector<Queue::iterator>> waitingToggles;
    uint32_t lane;
    vorn::Pointer<FifoElement> repeatSlots[2];
};

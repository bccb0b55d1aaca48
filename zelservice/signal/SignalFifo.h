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
// one word twice on purpose. Everything else is kept in arrival order and never dropped.
//
// Every operation holds the FIFO's mutex from entry to return.
class SignalFifo {
public:
    SignalFifo();
    virtual ~SignalFifo();
    SignalFifo(const SignalFifo&) = delete;
    SignalFifo& operator=(const SignalFifo&) = delete;

    void push(const FifoElement& element);
    // The first count elements, in order, as one push.
    void push(vorn::Pointer<FifoElement> elements, unsigned char count);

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

    static ReplaceKey replaceKey(const FifoElement& element);
    void pushAll(const FifoElement* elements, uint32_t count);

    static vorn::Logger logger;

    vorn::Mutex mutex;
    Queue queue;
    // The waiting state packets of each locomotive and kind, in queue order.
    std::map<ReplaceKey, std::vector<Queue::iterator>> waiting;
    uint32_t lane;
    vorn::Pointer<FifoElement> repeatSlots[2];
};

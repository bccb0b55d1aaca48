#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/thread/Event.h"

#include <cstdint>

namespace vorn {

// A byte port to a device. Ports are made as their concrete class, handed on as Pointer<Port> and
// never copied. A transfer blocks until it is done; signalling the Event handed to it ends it early
// from another thread (the transfer then throws). A null Event means the transfer cannot be woken.
class Port {
public:
    virtual ~Port() = default;

    virtual void connect() = 0;
    virtual void disconnect() = 0;
    virtual bool isConnected() const = 0;
    // Reads up to length bytes into buffer (from its current element); returns how many came.
    virtual uint32_t read(Pointer<char> buffer, uint32_t length, Pointer<Event> event) = 0;
    virtual void write(Pointer<char> buffer, uint32_t length, Pointer<Event> event) = 0;
};

} // namespace vorn

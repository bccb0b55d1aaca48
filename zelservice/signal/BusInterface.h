#pragma once

#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "zelservice/signal/BusListener.h"

// The link to the command station.
class BusInterface {
public:
    // Opens the link and starts event delivery.
    virtual void init() = 0;
    virtual std::string getVersionInfo() = 0;
    // request: byte 0 is the request's length in bytes, itself included; byte 1 the command.
    virtual void sendRequest(void* request) = 0;
    virtual void addListener(vorn::Pointer<BusListener> listener) = 0;
    virtual void removeListener(vorn::Pointer<BusListener> listener) = 0;
    virtual uint32_t getSerialNumber() = 0;
    virtual ~BusInterface() = default;
};

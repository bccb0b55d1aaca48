#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/thread/ListenerManager.h"
#include "zelservice/signal/BusInterface.h"
#include "zelservice/signal/BusListener.h"
#include "zelservice/signal/StationEvent.h"
#include "zelservice/signal/StationRequest.h"
#include "zelservice/systems/LockOrder.h"

// A link to the command station that lives in memory: it keeps every request by name and hands event
// bytes to its listeners on the thread that delivers them, the way the link's reader would.
class MemoryLink : public BusInterface, public vorn::ListenerManager<BusListener> {
public:
    explicit MemoryLink(unsigned short portNumber = 0) : port(portNumber) {}

    // Thrown by init when set: the station cannot be opened.
    std::function<void()> failInit;
    std::string version = "MEMORY 1.00";
    uint32_t serial = 66051;

    unsigned short getPort() const { return port; }
    bool isOpen() {
        std::lock_guard<std::mutex> lock(mutex);
        return open;
    }

    void init() override {
        if (failInit) failInit();
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    std::string getVersionInfo() override { return version; }
    uint32_t getSerialNumber() override { return serial; }

    void sendRequest(void* request) override {
        const unsigned char* bytes = static_cast<const unsigned char*>(request);
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(nameOf(bytes, bytes[0]));
    }
    void addListener(vorn::Pointer<BusListener> listener) override {
        vorn::ListenerManager<BusListener>::addListener(listener);
        std::lock_guard<std::mutex> lock(mutex);
        ++listenerCount;
    }
    void removeListener(vorn::Pointer<BusListener> listener) override {
        vorn::ListenerManager<BusListener>::removeListener(listener);
        std::lock_guard<std::mutex> lock(mutex);
        --listenerCount;
    }
    int getListenerCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return listenerCount;
    }

    // One read of the station's event bytes, dispatched on this thread up to the first byte that is
    // no event.
    void deliver(const std::string& bytes) {
        StationEvent::Read read =
            StationEvent::decodeRead(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        for (const StationEvent& event : read.events) {
            LockOrder::Taken order(LockOrder::BUS_LISTENERS, this);
            notifyListeners([&event](BusListener& listener) { event.notify(listener); });
        }
    }

    // The station is gone, as the link's reader reports it.
    void loseStation() {
        LockOrder::Taken order(LockOrder::BUS_LISTENERS, this);
        notifyListeners([](BusListener& listener) { listener.notifyStationLost(); });
    }

    // The requests since the last take: "power on", "power off", "events on", "events off",
    // "bit stream", or the bytes in hexadecimal for anything else.
    std::vector<std::string> takeRequests() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> taken;
        taken.swap(requests);
        return taken;
    }

    static std::string nameOf(const unsigned char* bytes, size_t length) {
        StationRequest::Decoded request;
        if (StationRequest::decode(bytes, length, request)) {
            switch (request.command) {
            case StationRequest::TRACK_POWER:
                return request.on ? "power on" : "power off";
            case StationRequest::ENABLE_EVENTS:
                return request.on ? "events on" : "events off";
            case StationRequest::BIT_STREAM:
                return "bit stream";
            }
        }
        static const char digits[] = "0123456789ABCDEF";
        std::string text;
        for (size_t i = 0; i < length; ++i) {
            if (i > 0) text += ' ';
            text += digits[bytes[i] >> 4];
            text += digits[bytes[i] & 0xF];
        }
        return text;
    }

private:
    const unsigned short port;
    std::mutex mutex;
    bool open = false;
    int listenerCount = 0;
    std::vector<std::string> requests;
};

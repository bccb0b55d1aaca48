#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/port/UsbPort.h"
#include "vorn/thread/Event.h"
#include "vorn/thread/ListenerManager.h"
#include "vorn/thread/Thread.h"
#include "zelservice/signal/BusInterface.h"
#include "zelservice/signal/BusListener.h"
#include "zelservice/signal/StationEvent.h"

// The link to the Velmora command station through its USB driver, the device \\.\ZelUsb<port>. Every
// exchange is one control call. Requests go out from any thread, each call waiting on its own event;
// the bus event reader, a thread at time-critical priority, turns the station's event bytes into listener
// calls, and the debug event reader drains the station's debug channel.
//
// A station that stops answering for a while is not gone: the driver still holds every request, and
// the station takes them in order once it goes on. The readers wait for it as long as it takes. A
// request it has not answered within a time limit counts as sent, and until the station answers again
// requests go out without waiting for it. Track power on is the exception: it always waits for the
// answer, and one that does not come in time fails and is followed by power off, since power that
// came late would be power that no client was told of. A station whose device fails the link (closed,
// refusing, reset) is gone: the bus reader tells the listeners once (notifyStationLost) and ends.
class BusInterfaceUsb : public BusInterface, public vorn::ListenerManager<BusListener> {
public:
    enum ControlCode : uint32_t {
        VERSION_CODE = 0x222004,
        REQUEST_CODE = 0x222008,
        BUS_EVENT_CODE = 0x22200C,
        DEBUG_EVENT_CODE = 0x222010,
        FIRMWARE_CODE = 0x22201C,
        SERIAL_CODE = 0x222024
    };

    // Names the device; opens nothing.
    explicit BusInterfaceUsb(unsigned short port);
    // Opens the device, refuses the emergency firmware (ZelException 41, the device closed again),
    // enables station events and starts the debug reader, then the bus reader. A failure of the device
    // is vorn::NativeException with library text 19.
    void init() override;
    // The version text, up to its first zero byte.
    std::string getVersionInfo() override;
    // request: byte 0 its length, itself included. ZelException 40 when the driver takes another number
    // of bytes, and for track power on that the station has not answered in time.
    void sendRequest(void* request) override;
    void addListener(vorn::Pointer<BusListener> listener) override;
    void removeListener(vorn::Pointer<BusListener> listener) override;
    // The three serial number bytes as one number, most significant first.
    uint32_t getSerialNumber() override;
    // Disables events, ends and joins both readers and then closes the device, when it is open; drops
    // any failure, and a failing step (a station that has gone) skips none of the others. Must not run
    // on a reader thread.
    ~BusInterfaceUsb() override;

    // The next event or debug bytes, as many as the buffer holds at most; wait until the driver has some.
    // A read woken by the destructor is cancelled and throws.
    uint32_t readBusEvent(vorn::Pointer<char> buffer);
    uint32_t readDebugEvent(vorn::Pointer<char> buffer);
    // Calls the listeners for the event that starts at position; returns the bytes it used: 1 for "!"
    // and the double quote, 2 for "#" and "$" (which take the byte after it), 0 for no event byte.
    // An event cut off by the buffer's end is none.
    unsigned int dispatchBusEvent(vorn::Pointer<char> buffer, unsigned int position);
    // Calls the listeners for one decoded event, holding the listener set.
    void notifyBusEvent(const StationEvent& event);
    // Tells the listeners that the station is gone, holding the listener set.
    void notifyStationLost();
    // The station has answered: requests wait for it again.
    void noteStationAnswered();
    // Whether a call of the station has run out of time and nothing has come from it since.
    bool isStationSilent() const { return silent; }
    // Whether the station runs its emergency firmware. This and every query fail with ETIMEDOUT when
    // the station has not answered within the time limit.
    bool isNotfallbetrieb();
    void enableZelEvents(bool on);
    // Whether the destructor has begun to end the readers.
    bool isStopping() const { return stopping; }

private:
    // Wakes a started reader and waits for its end.
    static void endReader(const vorn::Pointer<vorn::Event>& wake, const vorn::Pointer<vorn::Thread>& reader);
    // The station did not answer a call in time.
    void noteStationSilent();

    vorn::UsbPort port;
    vorn::Pointer<vorn::Thread> busReaderThread;
    vorn::Pointer<vorn::Event> busEvent;
    vorn::Pointer<vorn::Thread> debugReaderThread;
    vorn::Pointer<vorn::Event> debugEvent;
    std::atomic<bool> stopping;
    std::atomic<bool> silent;
};

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/thread/Event.h"
#include "vorn/thread/ListenerManager.h"
#include "vorn/thread/Mutex.h"
#include "zelservice/catalogues/ProgramProtocol.h"
#include "zelservice/catalogues/ProtocolType.h"
#include "zelservice/signal/BitStream.h"
#include "zelservice/signal/BusInterface.h"
#include "zelservice/signal/BusListener.h"
#include "zelservice/signal/FifoElement.h"
#include "zelservice/signal/Gad.h"
#include "zelservice/signal/Gld.h"
#include "zelservice/signal/SignalFifo.h"
#include "zelservice/signal/SignalManagerListener.h"
#include "zelservice/signal/SignalZyklus.h"
#include "zelservice/vocabulary/ConfigProtocols.h"

class DigitalFormat;

// The scheduler between the command station system and the station: locomotive states and accessory
// commands become queued packets, the refresh cycle keeps every driven locomotive on the track, and each
// buffer-empty report of the station is answered at once with the next bit streams, new packets first.
//
// Request threads call in one at a time (the system's command lock); the link's reader thread calls the
// bus events while it holds the link's listener set. Track power and the programming state are written by
// request threads and by the short-circuit timer without that command lock, so they sit under the
// manager's own mutex, which is held only around reading and writing them (and around the refresh cycle's
// locomotives kept aside and given back with a programming mode): never across a format, a wait or the
// link's listener set.
class SignalManager : public BusListener, public vorn::ListenerManager<SignalManagerListener> {
public:
    // 0: no programming mode; the formats interpret the others.
    enum ProgramModeEnum : uint32_t { NO_PROGRAM_MODE = 0 };

    // Makes the format of a protocol type; null for a type without one.
    typedef std::function<vorn::Pointer<DigitalFormat>(
        SignalManager& manager, vorn::Pointer<ConfigProtocols> config, ProtocolType type)>
        FormatMaker;

    // Registers with the bus and switches track power off, whatever the station's state. Without a
    // format maker the formats come from DigitalFormat::createDigitalFormat. config must outlive the
    // manager.
    SignalManager(vorn::Pointer<ConfigProtocols> config, vorn::Pointer<BusInterface> bus,
                  FormatMaker formatMaker = FormatMaker());
    // Switches track power off, ends a programming mode and leaves the bus, in that order.
    ~SignalManager() override;
    SignalManager(const SignalManager&) = delete;
    SignalManager& operator=(const SignalManager&) = delete;

    std::string getVersionInfo();
    uint32_t getSerialNumber();

    // Always updates the refresh cycle; queues packets only while track power is on.
    void setGl(Gld& state);
    // ZelException 22 when the FIFO has no room for the command now (SignalFifo::pushAccessory): while
    // too many accessory commands wait for the track, unless it switches off an output that is on
    // (outputOn, or its switch-on still waits).
    void checkRoomForGa(Gad& command, bool outputOn = false);
    // Dropped while track power is off; ZelException 22, and nothing queued, when checkRoomForGa fails.
    void setGa(Gad& command, bool outputOn = false);
    // Whether a switch-on of the command's output still waits for the track (SignalFifo::isSwitchingOn).
    bool isSwitchingOn(Gad& command);
    void pushFifoElement(FifoElement& element);
    uint32_t getFifoSize();

    // On: one bit stream goes out first, so that the station's buffer is not empty when power comes.
    // Off ends a programming mode, without the format's end procedure.
    void setPower(bool on);
    bool isPower();
    // The refresh cycle keeps only its placeholders, and its packets still queued are dropped.
    void clearZyklus();

    // The mode is stored after the format has started it, so that the format's power-off does not end it.
    // The locomotives of the refresh cycle are kept aside while the mode runs (the format empties the
    // cycle); a format that fails to start gives them back at once.
    void setProgramMode(vorn::Pointer<ProgramProtocol> protocol, unsigned int address, ProgramModeEnum mode);
    // While track power is on: the packets still queued go onto the rails first (a CV write is answered
    // as soon as its packets are queued), then the format's end procedure. Then no mode, and the
    // refresh cycle carries the locomotives it carried before programming began. Ending by a power
    // cut (setPower(false)) gives them back the same way.
    void clearProgramMode();
    void writeCvRegister(unsigned int cv, unsigned int value);
    ProgramModeEnum getProgramMode();
    unsigned int getProgramAddress();
    void setProgramAddress(unsigned int address);
    vorn::Pointer<ProgramProtocol> getProgramProtocol();
    // One step of the decoder finder on the mfx format: the decoder with mfx id uid takes address and, for
    // a function below 16, shows itself with that function.
    void setQuenorFinder(uint32_t uid, unsigned int address, vorn::Pointer<unsigned int> function);

    // Whether Motorola packets take the station's short form: ShortRefresh 1 always, 2 while the refresh
    // cycle holds more entries than ShortRefreshLimit.
    bool isShortDataMode();

    // Every wait of a format (programming procedures, FIFO throttles) goes through here, so that a test
    // can record the waits instead of sleeping. The default sleeps on the monotonic clock.
    typedef std::function<void(uint32_t milliseconds)> WaitFunction;
    // An empty function restores the default.
    void setWaitFunction(WaitFunction function);
    // ZelException 40 once the waits are cancelled: before the wait, at once during the default one, and
    // after a wait function returns.
    void wait(uint32_t milliseconds);
    // Waits in steps of step milliseconds until the FIFO holds fewer than limit packets. A station that
    // stops asking for packets must not hold the request for ever: ZelException 40 once FIFO_WAIT_LIMIT
    // milliseconds have gone by (on the clock or in waits asked for, whichever comes first), or as soon
    // as the track power is off or the waits are cancelled.
    void waitForFifoBelow(uint32_t limit, uint32_t step);
    // Waits, in the same bounds, until no packet but refresh packets waits or is being sent, and the
    // station has asked for STATION_BUFFER streams since the last other one: it asks only while its
    // buffer has room, so by then that one has left the buffer for the rails.
    void waitForCommandsOnTrack(uint32_t step);
    // The bit streams the station holds before they go onto the rails.
    static constexpr uint32_t STATION_BUFFER = 4;
    static constexpr uint32_t FIFO_WAIT_LIMIT = 2000;
    // Ends the running wait and every later one with ZelException 40, for good: the station or the
    // service is stopping, and a request waiting for the track would hold up the stop. Safe from any
    // thread, without the command lock.
    void cancelWaits();

    void notifyShortCircuit(bool on) override;
    // Sends 4 - count bit streams.
    void notifyBufferEmpty(unsigned char count) override;
    void notifyError(unsigned int code) override;

private:
    // The cached format of a type; the maker runs at most once per type, a null result included.
    vorn::Pointer<DigitalFormat> getDigitalFormat(ProtocolType type);
    void fillFifoFromZyklus();
    void sendNextBitStream();
    void sendBitStream(BITSTREAM& stream);
    void sendPowerRequest(bool on);
    [[noreturn]] static void throwAccessoriesFull();
    // Ends the programming mode that began as generation unless a later one has begun meanwhile.
    void leaveProgramMode(uint32_t generation);
    // No programming mode, and the locomotives kept aside back in the refresh cycle, unless a later
    // mode has begun or they are back already.
    void resetProgramState(uint32_t generation);
    // Waits in steps until done() holds; ZelException 40 as waitForFifoBelow.
    void waitForTrack(const std::function<bool()>& done, uint32_t step);
    vorn::Pointer<BusListener> asBusListener();

    vorn::Mutex stateMutex;
    vorn::Mutex formatsMutex;
    FormatMaker formatMaker;
    // Set before the formats run (construction, tests); read without the state mutex.
    WaitFunction waitFunction;
    // Manual reset: once set, every wait ends at once.
    vorn::Event waitsCancelled;

    // Released in reverse order: formats first, configuration last.
    vorn::Pointer<ConfigProtocols> config;
    vorn::Pointer<BusInterface> bus;
    bool power;
    vorn::Pointer<SignalFifo> fifo;
    vorn::Pointer<SignalZyklus> zyklus;
    vorn::Pointer<ProgramProtocol> programProtocol;
    uint32_t programAddress;
    ProgramModeEnum programMode;
    // Counts setProgramMode calls: a power cut that ends a programming mode must not end the next one.
    uint32_t programGeneration;
    // The locomotive states the refresh cycle carried when the programming mode began.
    std::optional<std::vector<Gld>> keptStates;
    // Bit streams taken from the FIFO and not yet handed to the station, refresh packets left out.
    std::atomic<uint32_t> sending;
    // Refresh packets handed to the station since the last other packet, counted up to STATION_BUFFER.
    std::atomic<uint32_t> refreshesSinceCommand;
    std::map<ProtocolType, vorn::Pointer<DigitalFormat>> formats;
};

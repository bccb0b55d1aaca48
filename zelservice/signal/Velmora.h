#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/thread/Mutex.h"
#include "vorn/thread/Timer.h"
#include "zelservice/signal/BusInterface.h"
#include "zelservice/signal/SignalManager.h"
#include "zelservice/signal/SignalManagerListener.h"
#include "zelservice/systems/DecoderMemory.h"
#include "zelservice/systems/DecoderTimeoutManager.h"
#include "zelservice/systems/DigitalSystem.h"
#include "zelservice/systems/LocoMemory.h"
#include "zelservice/vocabulary/ConfigVelmora.h"

// The Velmora command station on its USB link, as one digital system of the service: it drives
// locomotives and accessory decoders and switches the track power. Each start makes a new link and a
// new signal scheduler on it; a stop releases both.
//
// A station that is gone (its link reports it lost) is told to every client at once: a SystemError
// with message 64, then the power or the programming mode off. Until the system is restarted it is
// described as inactive, what needs the station is refused with message 64, and the track state it is
// asked for is power off and no programming mode.
//
// Commands run under the command lock; start and stop take it too, so that the decoder state file is
// never read or written beside a command. The identity getters run without it: the link and the
// scheduler are read and replaced under a lock of their own.
class Velmora : public DigitalSystem, public SignalManagerListener {
public:
    // Makes the link to the station on the configured port, not yet opened.
    typedef std::function<vorn::Pointer<BusInterface>(unsigned short port)> LinkMaker;

    // Opens nothing and writes nothing. The track formats come from DigitalFormat::createDigitalFormat
    // unless a maker is given (tests watch what reaches the formats that way); the link is the USB
    // driver's unless a link maker is given (tests give one that lives in memory).
    Velmora(vorn::Pointer<ConfigVelmora> config, unsigned int systemId,
            SignalManager::FormatMaker formatMaker = SignalManager::FormatMaker(),
            LinkMaker linkMaker = LinkMaker());
    // Cancels the pending switch-offs, waiting for their timer threads, and releases a running
    // station's scheduler and link without a message. The service stops the station first.
    ~Velmora() override;
    Velmora(const Velmora&) = delete;
    Velmora& operator=(const Velmora&) = delete;

    // A start writes message 9, or 43 when the station cannot be opened; with Enabled off it writes
    // nothing and the station stays inactive. A failed start leaves nothing open, so a later one can
    // succeed.
    void startSystem() override;
    // Message 10 once the decoder states are saved; nothing for a station that is not running. A
    // pending short-circuit delay is dropped, and one that is running is waited for, so that no cut of
    // this run reaches the next.
    void stopSystem() override;

    using DigitalSystem::isSupported;
    bool isSupported(ZelServiceInterface::FunctionGroup group) override;
    // M2 to M5 only with Dip2 set, mfx only while it is enabled.
    bool isSupported(vorn::Pointer<LocoProtocol> protocol) override;
    bool isSupported(vorn::Pointer<DecoderProtocol> protocol) override;
    std::string getName() override;
    SystemType getSystemType() override;
    // "USB" and the configured port.
    std::string getPort() override;
    // Started, and the station not lost since.
    bool isActive() override;
    bool isEnabled() override;
    // 64: "the Velmora is inactive".
    unsigned int getInactiveMessageId() override;
    // The station's serial number in decimal, as read at the start; empty while the system is not
    // active.
    std::string getSerialNumber() override;
    // The station's version text, as read at the start; vorn::NullPointerException while the station
    // is not running. Neither asks the station again: its description must not wait for a station
    // that does not answer.
    vorn::Pointer<VersionDto> getVersionDto() override;

    // On the bus reader. A short circuit while the power is on starts the delay; its end stops it and,
    // once the power was cut for it, is reported.
    void notifyShortCircuit(bool on) override;
    // A SystemError event with the code.
    void notifyError(unsigned int code) override;
    // On the bus reader: the station is gone. Reported once per start, and only while running.
    void notifyStationLost();
    // The short circuit outlasted its delay: the power goes off and the clients are told. Nothing while
    // the station is not running.
    void notifyShortCircuitTimeout();

    // Ends the running and every later wait for the track with ZelException 40.
    void notifyServiceStopping() override;

protected:
    vorn::Pointer<std::string> getDefaultLocoProtocol() override;
    vorn::Pointer<std::string> getDefaultDecoderProtocol() override;

    vorn::Pointer<ResponseDto> handleCmdSetPower(vorn::Pointer<PowerDto> request) override;
    vorn::Pointer<ResponseDto> handleCmdSetLoco(vorn::Pointer<LocoDto> request) override;
    vorn::Pointer<ResponseDto> handleCmdSetDecoder(vorn::Pointer<DecoderDto> request) override;
    // State 1 cuts the power as a short circuit that outlasted its delay; 0 only answers.
    vorn::Pointer<ResponseDto> handleCmdSetShortCircuit(vorn::Pointer<ShortCircuitDto> request) override;
    // Off while the station programs, whatever the power.
    vorn::Pointer<ResponseDto> handleCmdQueryPower(vorn::Pointer<PowerDto> request) override;
    vorn::Pointer<ResponseDto> handleCmdQueryLoco(vorn::Pointer<LocoDto> request) override;
    vorn::Pointer<ResponseDto> handleCmdQueryDecoder(vorn::Pointer<DecoderDto> request) override;

    // The programming track, id 0: entering programming mode for one decoder, CV writes to it, the
    // decoder finder (mfx only) and leaving it again. The mode itself lives in the scheduler.
    vorn::Pointer<ResponseDto> handleCmdSetProgramMode(vorn::Pointer<ProgramModeDto> request) override;
    vorn::Pointer<ResponseDto> handleCmdQueryProgramMode(vorn::Pointer<ProgramModeDto> request) override;
    vorn::Pointer<ResponseDto> handleCmdSetCvRegister(vorn::Pointer<CvRegisterDto> request) override;
    vorn::Pointer<ResponseDto> handleCmdSetQuenorFinder(vorn::Pointer<QuenorFinderDto> request) override;
    // Needs a running station, as getVersionDto.
    vorn::Pointer<ResponseDto> handleCmdQueryVersion(vorn::Pointer<VersionDto> request) override;

    // The stored state, or null; nothing is stored by asking.
    vorn::Pointer<DecoderDto> getDecoder(unsigned int address,
                                         vorn::Pointer<DecoderProtocol> protocol) override;
    // One track, id 0, with the protocols M and D.
    std::vector<vorn::Pointer<ProgramTrackDto>> getProgramTrackDtos() override;

    // The running station's scheduler; null while the station is not running.
    vorn::Pointer<SignalManager> getSignalManager();

    // A Power event of booster 0 to every client.
    void firePowerEvent(bool on);

private:
    class ShortCircuitTimerRunnable;
    class StationWatch;

    void checkActive();
    // What needs the station: ZelException 64 also when the station is lost.
    void checkStation();
    void checkNotProgramming();
    // The protocol of the running programming mode; ZelException 58 when there is none.
    vorn::Pointer<ProgramProtocol> checkProgramming();
    void cancelTrackWaits();
    void completeProtocol(vorn::Pointer<LocoDto> request);
    void completeProtocol(vorn::Pointer<DecoderDto> request);
    void checkAddress(vorn::Pointer<LocoDto> request);
    void checkAddress(vorn::Pointer<DecoderDto> request);
    // Whether the request's output is on as the station knows it: the memory has it on, or its timed
    // switch-off is pending. Under the command lock.
    bool isSwitchedOn(vorn::Pointer<DecoderDto> request);
    // Leaves the scheduler's listeners, then ends the scheduler, then the link (its readers joined and
    // the device closed), in that order.
    void releaseStation();
    // The timer of this run stopped and a timeout in progress waited for; the next run starts with no
    // short circuit.
    void endShortCircuitWatch();
    // Under shortCircuitLock: stops the delay, outdates a timeout in progress and forgets a cut.
    void disarmShortCircuit();
    // From the timer thread: arming tells whether the delay still stands.
    void shortCircuitDelayEnded(uint64_t arming);
    // Under shortCircuitLock, with the station running.
    void cutPower();
    void fireStationEvent(vorn::Pointer<Dto> content);

    vorn::Pointer<ConfigVelmora> config;
    SignalManager::FormatMaker formatMaker;
    LinkMaker linkMaker;
    // Guards the link, the scheduler and the station's identity below against the getters that run
    // without the command lock; held only while they are copied or replaced.
    vorn::Mutex partsLock;
    vorn::Pointer<BusInterface> busInterface;
    vorn::Pointer<SignalManager> signalManager;
    // Read from the station at the start.
    std::string version;
    std::string serialNumber;
    // Hears from the link that the station is gone; registered with every link.
    vorn::Pointer<BusListener> stationWatch;
    LocoMemory locoMemory;
    DecoderMemory decoderMemory;
    vorn::Pointer<DecoderTimeoutManager> decoderTimeoutManager;
    std::atomic<bool> active;
    // The link of this run reported the station gone.
    std::atomic<bool> stationLost;

    // Orders the short-circuit reports of the bus reader, the timeouts and the stop. Taken after the
    // command lock, never before it, and never held while the scheduler's listeners are left.
    vorn::Mutex shortCircuitLock;
    vorn::Pointer<vorn::Timer> shortCircuitTimer;
    // Counts the starts and stops of the delay: a timeout that has passed its sleep when the delay is
    // stopped or started anew finds its number outdated and does nothing.
    uint64_t shortCircuitArming;
    // The power was cut for a short circuit whose end has not been reported.
    bool shortCircuitCut;

    static vorn::Logger logger;
};

/*
 * Tests of SignalManager against a recording bus and recording formats from the test support
 * header. Each test builds a Rig, drives the manager with the system's calls (setGl, setGa,
 * setPower, the programming calls) and then plays the station with bufferEmpty, which asks the
 * manager for bit streams. It then checks the requests taken from the bus, the packets decoded
 * from them, or the calls the formats recorded. Tests call take() or takePackets() to throw away
 * what setup sent, so that the assertions after it see only their own requests. The last tests run
 * the request side, the bus reader and a power timer on separate threads and check that the queued
 * packets and the programming state still come out as expected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/SignalTestSupport.h"
#include "vorn/core/Exception.h"
#include "vorn/core/Pointer.h"
#include "vorn/text/BitArray.h"
#include "zelservice/catalogues/ProgramProtocol.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/signal/DigitalFormat.h"
#include "zelservice/signal/SignalFifo.h"
#include "zelservice/signal/SignalManager.h"
#include "zelservice/signal/SignalManagerListener.h"

namespace {

using namespace signaltest;

// Bounds the wait for the power cut in PowerCutDoesNotWaitBehindAProgrammingWait. If the cut
// blocks, the status is not ready and the test fails instead of hanging. The release is set before
// the join in either case, so the blocked request thread always ends.
const auto SAFETY_NET = std::chrono::seconds(60);

// A manager with recording formats on a recording bus.
struct Rig {
    // Members are built in declaration order, so record, bus and config exist before the manager
    // takes them. Building the manager already sends one power-off request. The settings text goes
    // to protocols(); the short-data tests pass XML fragments through it.
    explicit Rig(const std::string& settings = "")
        : record(std::make_shared<FormatRecord>()),
          bus(vorn::DynamicPointer<RecordingBus>(new RecordingBus())), config(protocols(settings)),
          manager(new SignalManager(config, bus, recordingFormats(record))) {}

    // Takes every request since the last take. Bit streams become "stream" and other requests
    // their hex, so power requests can be compared with hex(POWER_ON) and hex(POWER_OFF) without
    // the stream contents.
    std::vector<std::string> bitStreamsAndPower() {
        std::vector<std::string> kinds;
        for (const Bytes& request : bus->take()) {
            kinds.push_back(isBitStream(request) ? "stream" : hex(request));
        }
        return kinds;
    }

    // Shared by the formats that recordingFormats builds and by any RecordingFormat a test makes.
    // Calls from both land in one list, and hooks set here (onRefresh, onStartProgramMode,
    // onWriteCvRegister) reach the formats.
    std::shared_ptr<FormatRecord> record;
    vorn::Pointer<RecordingBus> bus;
    vorn::Pointer<ConfigProtocols> config;
    // Held by unique_ptr so that a test can destroy the manager with reset() while the bus and the
    // record live on.
    std::unique_ptr<SignalManager> manager;
};

// The id can be read back through getProgramProtocol()->getId(). The concurrency test uses it to
// spot a protocol it never set.
vorn::Pointer<ProgramProtocol> programProtocol(const std::string& id) {
    return vorn::DynamicPointer<ProgramProtocol>(new ProgramProtocol(id));
}

// Keeps the packets with the given tag in their order, so that locomotive and accessory packets
// can be checked apart from the refreshes around them.
std::vector<Packet> only(const std::vector<Packet>& packets, uint32_t tag) {
    std::vector<Packet> kept;
    for (const Packet& packet : packets) {
        if (packet.tag == tag) kept.push_back(packet);
    }
    return kept;
}

// Right after construction, the only request on the bus is the power-off, and the manager is
// registered as exactly one bus listener.
TEST(SignalManagerTest, ConstructionSwitchesTrackPowerOffAndJoinsTheBus) {
    Rig rig;
    std::vector<Bytes> requests = rig.bus->take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(hex(requests[0]), hex(POWER_OFF));
    EXPECT_FALSE(rig.manager->isPower());
    EXPECT_EQ(rig.bus->listenerCount(), 1u);
    EXPECT_EQ(rig.manager->getVersionInfo(), "Velmora 1.0");
    EXPECT_EQ(rig.manager->getSerialNumber(), 66051u);
    EXPECT_EQ(rig.manager->getProgramMode(), SignalManager::NO_PROGRAM_MODE);
}

// The station reports how many streams it still holds, and the manager answers with four minus
// that number. A count of 3 gives 1 stream. Counts of 4 and 200 both give none, so a count above
// four produces neither a negative nor a wrapped number of streams.
TEST(SignalManagerTest, BufferEmptyIsAnsweredWithFourMinusCountStreams) {
    struct Case {
        unsigned char count;
        size_t streams;
    };
    for (const Case& c : {Case{0, 4}, Case{3, 1}, Case{4, 0}, Case{200, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.count));
        Rig rig;
        rig.bus->take();
        rig.bus->bufferEmpty(c.count);
        // Without locomotives every stream is the idle state's refresh.
        EXPECT_EQ(rig.bus->takePackets(), std::vector<Packet>(c.streams, refresh(0, 0)));
    }
}

// Pushed straight into the FIFO, with no format involved. bufferEmpty(3) asks for exactly one
// stream, so the single request is this element, compared byte for byte through hex.
TEST(SignalManagerTest, BitStreamRequestCarriesTheSixteenBytes) {
    Rig rig;
    rig.bus->take();
    FifoElement element;
    // Index 0 first: 1, 0, 1 and fifteen 1s.
    DigitalFormat::bitarrayToBitStream(vorn::BitArray(std::string("111111111111111101")), element.bitStream);
    rig.manager->pushFifoElement(element);
    EXPECT_EQ(rig.manager->getFifoSize(), 1u);
    rig.bus->bufferEmpty(3);
    std::vector<Bytes> requests = rig.bus->take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(hex(requests[0]), "12 03 80 12 BF FF C0 00 00 00 00 00 00 00 00 00 00 00");
}

// Power is still off from construction, so both setGl calls only fill the refresh cycle and queue
// nothing. The accessory element is pushed directly and its repeat count sends it twice.
TEST(SignalManagerTest, NewPacketsGoFirstAndTheRefreshResumesWhereItLeftOff) {
    Rig rig;
    Gld three = state(3, 30);
    Gld five = state(5, 50);
    rig.manager->setGl(three);
    rig.manager->setGl(five);
    // An accessory packet, sent twice.
    Gad switching = command(9);
    RecordingFormat format(*rig.manager, rig.record);
    FifoElement a = format.createFiFoElement(switching, encode(accessory(9)));
    rig.manager->pushFifoElement(a);
    rig.bus->take();

    // Three streams: the new accessory packet first, then the refresh of 3, then the accessory's
    // repeat copy two places after the original.
    rig.bus->bufferEmpty(1);
    EXPECT_EQ(rig.bus->takePackets(), (std::vector<Packet>{accessory(9), refresh(3, 30), accessory(9)}));
    // Two streams: the refresh cycle goes on with 5 where it stopped, then wraps to 3.
    rig.bus->bufferEmpty(2);
    EXPECT_EQ(rig.bus->takePackets(), (std::vector<Packet>{refresh(5, 50), refresh(3, 30)}));
}

// Power-on puts one stream on the bus before the POWER_ON request; power-off sends only POWER_OFF.
TEST(SignalManagerTest, PowerOnSendsAStreamBeforeThePowerRequest) {
    Rig rig;
    rig.bus->take();
    rig.manager->setPower(true);
    EXPECT_EQ(rig.bitStreamsAndPower(), (std::vector<std::string>{"stream", hex(POWER_ON)}));
    EXPECT_TRUE(rig.manager->isPower());
    rig.manager->setPower(false);
    EXPECT_EQ(rig.bitStreamsAndPower(), (std::vector<std::string>{hex(POWER_OFF)}));
    EXPECT_FALSE(rig.manager->isPower());
}

// Mode 1 on protocol "M" at address 12. The recording format's start switches the power off, which
// is why the power is switched on again below.
TEST(SignalManagerTest, PowerOffEndsProgrammingWithoutTheFormatsEndProcedure) {
    Rig rig;
    rig.manager->setPower(true);
    rig.manager->setProgramMode(programProtocol("M"), 12, static_cast<SignalManager::ProgramModeEnum>(1));
    EXPECT_EQ(rig.manager->getProgramMode(), 1u);
    EXPECT_EQ(rig.manager->getProgramAddress(), 12u);
    EXPECT_EQ(rig.manager->getProgramProtocol()->getId(), "M");
    // The format's start switched power off: the mode was stored after it, so it stays.
    EXPECT_FALSE(rig.manager->isPower());

    // With power on, this state is queued as a locomotive packet, which will go out before the
    // refreshes.
    rig.manager->setPower(true);
    Gld programmed = state(12, 0);
    rig.manager->setGl(programmed);
    rig.bus->take();
    rig.manager->setPower(false);
    EXPECT_EQ(rig.bitStreamsAndPower(), (std::vector<std::string>{hex(POWER_OFF)}));
    EXPECT_EQ(rig.manager->getProgramMode(), SignalManager::NO_PROGRAM_MODE);
    EXPECT_TRUE(rig.manager->getProgramProtocol().isNull());
    EXPECT_EQ(rig.manager->getProgramAddress(), 0u);
    // A power cut leaves programming without calling the format's endProgramMode.
    for (const std::string& call : rig.record->getCalls()) {
        EXPECT_NE(call, "endProgramMode");
    }

    // The cycle was cleared: after the queued packet only the idle state is refreshed.
    rig.bus->bufferEmpty(1);
    // bufferEmpty(1) asks for three streams: the queued packet of 12, then two idle refreshes,
    // because the cycle holds no locomotive.
    EXPECT_EQ(rig.bus->takePackets(), (std::vector<Packet>{loco(12, 0), refresh(0, 0), refresh(0, 0)}));
}

// The mode is set before power-on. Ending it while powered runs the format's end procedure, and
// only after that is the power switched off.
TEST(SignalManagerTest, ClearProgramModeRunsTheFormatsEndProcedureWhilePowered) {
    Rig rig;
    rig.manager->setProgramMode(programProtocol("D"), 3, static_cast<SignalManager::ProgramModeEnum>(1));
    rig.manager->setPower(true);
    rig.manager->writeCvRegister(29, 6);
    rig.bus->take();
    rig.manager->clearProgramMode();
    EXPECT_EQ(rig.record->getCalls(),
              (std::vector<std::string>{"startProgramMode 3 1", "writeCvRegister 29 6", "endProgramMode"}));
    EXPECT_EQ(rig.bitStreamsAndPower(), (std::vector<std::string>{hex(POWER_OFF)}));
    EXPECT_EQ(rig.manager->getProgramMode(), SignalManager::NO_PROGRAM_MODE);
    EXPECT_TRUE(rig.manager->getProgramProtocol().isNull());

    // Without a programming protocol there is no format to write to.
    rig.manager->writeCvRegister(1, 1);
    // Still three calls: with no mode set, the write reaches no format.
    EXPECT_EQ(rig.record->getCalls().size(), 3u);
}

// Programming empties the refresh cycle; however it ends, the locomotives come back as they were, and
// a change of one is a change from the state it had.
TEST(SignalManagerTest, TheLocomotivesComeBackWhenProgrammingEnds) {
    // end is the way programming stops; formatsEnd says whether endProgramMode must appear exactly
    // once in the calls.
    struct Case {
        const char* name;
        std::function<void(SignalManager&)> end;
        bool formatsEnd; // the format's end procedure ran
    };
    const Case cases[] = {
        {"mode 0", [](SignalManager& manager) { manager.clearProgramMode(); }, true},
        {"power cut", [](SignalManager& manager) { manager.setPower(false); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Gld three = state(3, 30);
        Gld five = state(5, 50);
        rig.manager->setGl(three);
        rig.manager->setGl(five);
        // Power-on is called twice because the format's start procedure switches the power off
        // again; the second call powers the track for programming.
        rig.manager->setPower(true);
        rig.manager->setProgramMode(programProtocol("D"), 9, static_cast<SignalManager::ProgramModeEnum>(1));
        rig.manager->setPower(true);
        rig.bus->take();
        // While programming, two streams are both idle refreshes: locomotives 3 and 5 are out of
        // the cycle.
        rig.bus->bufferEmpty(2);
        EXPECT_EQ(rig.bus->takePackets(), std::vector<Packet>(2, refresh(0, 0)));

        c.end(*rig.manager);
        EXPECT_EQ(rig.manager->getProgramMode(), SignalManager::NO_PROGRAM_MODE);
        EXPECT_FALSE(rig.manager->isPower());
        const std::vector<std::string> calls = rig.record->getCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "endProgramMode"), c.formatsEnd ? 1 : 0);
        // The stream sent at power-on is the refresh of 3, the first entry of the restored cycle.
        // bufferEmpty(0) then asks for four streams, which alternate 5 and 3.
        rig.manager->setPower(true);
        EXPECT_EQ(rig.bus->takePackets(), std::vector<Packet>{refresh(3, 30)});
        rig.bus->bufferEmpty(0);
        EXPECT_EQ(rig.bus->takePackets(),
                  (std::vector<Packet>{refresh(5, 50), refresh(3, 30), refresh(5, 50), refresh(3, 30)}));
        // The format is told the previous state 3 30, so the restored entry still carries the
        // state it had before programming.
        Gld stopped = state(3, 0);
        rig.manager->setGl(stopped);
        EXPECT_EQ(rig.record->getCalls().back(), "state 3 0 previous 3 30");
    }
}

// onStartProgramMode throws. setProgramMode passes the ZelException on and leaves no mode,
// protocol or address stored.
TEST(SignalManagerTest, AFormatThatFailsToStartProgrammingGivesTheLocomotivesBack) {
    Rig rig;
    Gld three = state(3, 30);
    rig.manager->setGl(three);
    rig.record->onStartProgramMode = [] { throw ZelException(ZelNls::USB_DRIVER_REQUEST_ERROR); };
    EXPECT_THROW(
        rig.manager->setProgramMode(programProtocol("D"), 9, static_cast<SignalManager::ProgramModeEnum>(1)),
        ZelException);
    EXPECT_EQ(rig.manager->getProgramMode(), SignalManager::NO_PROGRAM_MODE);
    EXPECT_TRUE(rig.manager->getProgramProtocol().isNull());
    EXPECT_EQ(rig.manager->getProgramAddress(), 0u);
    // After power-on and take, the two streams are refreshes of 3: the locomotive went back into
    // the cycle.
    rig.manager->setPower(true);
    rig.bus->take();
    rig.bus->bufferEmpty(2);
    EXPECT_EQ(rig.bus->takePackets(), std::vector<Packet>(2, refresh(3, 30)));
}

// A CV write is answered once its packets are queued. Leaving programming mode right after it sends
// them all, and then the four streams that push the last of them out of the station's buffer onto the
// rails, before the power goes off; a station that takes nothing holds the power-off up no longer than
// the wait for the track.
TEST(SignalManagerTest, LeavingProgrammingSendsTheQueuedPacketsBeforeThePowerGoesOff) {
    // stationTakes makes every wait call bufferEmpty(3), so the station asks for one stream per
    // wait. written counts the copies of the write on the track: repeat count 5 gives 6 copies,
    // and none when the station takes nothing.
    struct Case {
        const char* name;
        bool stationTakes;
        size_t written; // copies of the write on the track
    };
    const Case cases[] = {{"station takes packets", true, 6}, {"station takes nothing", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.manager->setProgramMode(programProtocol("D"), 3, static_cast<SignalManager::ProgramModeEnum>(1));
        rig.manager->setPower(true);
        uint32_t waited = 0;
        // Replaces the manager's wait. waited sums the milliseconds asked for and must stay within
        // FIFO_WAIT_LIMIT.
        rig.manager->setWaitFunction([&](uint32_t milliseconds) {
            waited += milliseconds;
            if (c.stationTakes) rig.bus->bufferEmpty(3);
        });
        Gad write = command(77);
        RecordingFormat format(*rig.manager, rig.record);
        FifoElement element = format.createFiFoElement(write, encode(accessory(77)));
        // Five repeats, so the write is sent six times in all.
        element.repeatCount = 5;
        rig.manager->pushFifoElement(element);
        rig.bus->take();

        rig.manager->clearProgramMode();
        EXPECT_EQ(rig.manager->getProgramMode(), SignalManager::NO_PROGRAM_MODE);
        std::vector<Bytes> requests = rig.bus->take();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(hex(requests.back()), hex(POWER_OFF));
        size_t written = 0;
        size_t last = 0;
        for (size_t i = 0; i < requests.size(); ++i) {
            // Only bit streams that decode to the write are counted; the filler streams after it
            // decode to something else.
            if (isBitStream(requests[i]) && decode(requests[i]) == accessory(77)) {
                ++written;
                last = i;
            }
        }
        EXPECT_EQ(written, c.written);
        if (written > 0) {
            // requests.size()-1 is the index of the final POWER_OFF and last+1 the first request
            // after the last copy. Exactly STATION_BUFFER streams must lie between them.
            EXPECT_EQ(requests.size() - 1 - (last + 1), SignalManager::STATION_BUFFER);
        }
        EXPECT_LE(waited, SignalManager::FIFO_WAIT_LIMIT);
    }
}

// While the power is off, setGl sends nothing and queues nothing, and setGa is not queued at all.
TEST(SignalManagerTest, StatesWhilePowerIsOffOnlyChangeTheRefresh) {
    Rig rig;
    rig.bus->take();
    Gld seven = state(7, 3);
    rig.manager->setGl(seven);
    Gad switching = command(4);
    rig.manager->setGa(switching);
    EXPECT_TRUE(rig.bus->take().empty());
    EXPECT_EQ(rig.manager->getFifoSize(), 0u);

    // Power-on sends one stream, and each bufferEmpty(0) asks for four: 1 + 4 + 4 = 9 streams, all
    // refreshes of 7. The accessory command never appears.
    rig.manager->setPower(true);
    rig.bus->bufferEmpty(0);
    rig.bus->bufferEmpty(0);
    EXPECT_EQ(rig.bus->takePackets(), std::vector<Packet>(9, refresh(7, 3)));
}

// The recording format logs each state with the state the manager held before it. The state at
// address 3 under "D2" comes with no previous state, and after clearZyklus the next state of 3
// also has none.
TEST(SignalManagerTest, FormatSeesThePreviousStateOfTheLocomotive) {
    Rig rig;
    rig.manager->setPower(true);
    Gld first = state(3, 1);
    Gld second = state(3, 2);
    Gld dcc = state(3, 4, "D2");
    rig.manager->setGl(first);
    rig.manager->setGl(second);
    rig.manager->setGl(dcc);
    rig.manager->clearZyklus();
    rig.manager->setGl(second);
    EXPECT_EQ(rig.record->getCalls(),
              (std::vector<std::string>{"state 3 1 previous none", "state 3 2 previous 3 1",
                                        "state 3 4 previous none", "state 3 2 previous none"}));
}

// With ShortRefresh 2, short data mode is on only above ShortRefreshLimit locomotives: 10 gives
// off, 11 gives on. With 1 it is on for a single locomotive; with 0 and 3 it stays off even for 20
// locomotives.
TEST(SignalManagerTest, ShortDataModeFollowsTheSettings) {
    struct Case {
        const char* settings;
        uint32_t locomotives;
        bool shortData;
    };
    const Case cases[] = {
        {"<ShortRefresh>2</ShortRefresh><ShortRefreshLimit>10</ShortRefreshLimit>", 10, false},
        {"<ShortRefresh>2</ShortRefresh><ShortRefreshLimit>10</ShortRefreshLimit>", 11, true},
        {"<ShortRefresh>1</ShortRefresh>", 1, true},
        {"<ShortRefresh>0</ShortRefresh>", 20, false},
        {"<ShortRefresh>3</ShortRefresh>", 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " " + std::to_string(c.locomotives));
        Rig rig(c.settings);
        for (uint32_t address = 1; address <= c.locomotives; ++address) {
            Gld locomotive = state(address, 0);
            rig.manager->setGl(locomotive);
        }
        EXPECT_EQ(rig.manager->isShortDataMode(), c.shortData);
    }
}

// The factory returns a null format for every protocol type. The manager asks for each of the two
// types once, even though DCC is used three times and Motorola not at all.
TEST(SignalManagerTest, EachProtocolTypeGetsItsFormatOnceEvenWithoutOne) {
    std::map<ProtocolType, int> calls;
    vorn::Pointer<RecordingBus> bus = vorn::DynamicPointer<RecordingBus>(new RecordingBus());
    SignalManager manager(protocols(), bus,
                          [&calls](SignalManager&, vorn::Pointer<ConfigProtocols>, ProtocolType type) {
                              ++calls[type];
                              return vorn::Pointer<DigitalFormat>();
                          });
    manager.setPower(true);
    Gad switching = command(4, "D");
    Gld locomotive = state(3, 1, "D2");
    manager.setGa(switching);
    manager.setGl(locomotive);
    manager.setGa(switching);
    // With no format, neither the command nor the state queues a packet.
    EXPECT_EQ(manager.getFifoSize(), 0u);
    bus->take();
    // Called on the manager directly instead of through the bus; with no format there is not even
    // a refresh to send.
    manager.notifyBufferEmpty(0);
    EXPECT_TRUE(bus->take().empty()); // nothing to refresh either
    EXPECT_EQ(calls, (std::map<ProtocolType, int>{{MOTOROLA, 1}, {DCC, 1}}));
}

// Records each listener callback as text, in the order it arrives.
class EventRecorder : public SignalManagerListener {
public:
    void notifyShortCircuit(bool on) override {
        events.push_back(on ? "short circuit" : "short circuit over");
    }
    void notifyError(unsigned int code) override { events.push_back("error " + std::to_string(code)); }
    std::vector<std::string> events;
};

// The bus's short-circuit report reaches the listener. notifyError passes the code on unchanged
// and prints 0xFFFFFF85 as the unsigned 4294967173.
TEST(SignalManagerTest, StationEventsReachTheManagersListeners) {
    Rig rig;
    EventRecorder recorder;
    rig.manager->addListener(vorn::StaticPointer<SignalManagerListener>(&recorder));
    rig.bus->shortCircuit(true);
    rig.manager->notifyError(0xFFFFFF85u);
    rig.bus->shortCircuit(false);
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"short circuit", "error 4294967173", "short circuit over"}));
    // Removed here because the recorder is declared after the rig and so is destroyed before it;
    // the manager must no longer refer to it then.
    rig.manager->removeListener(vorn::StaticPointer<SignalManagerListener>(&recorder));
}

// Programming mode 2 is started, then the power is switched on. The journal size is noted so that
// only the calls made during destruction are compared.
TEST(SignalManagerTest, DestructionSwitchesOffEndsProgrammingAndLeavesTheBusInThatOrder) {
    Rig rig;
    rig.manager->setProgramMode(programProtocol("M"), 5, static_cast<SignalManager::ProgramModeEnum>(2));
    rig.manager->setPower(true);
    size_t before = rig.bus->getJournal().size();
    // A raw pointer is kept because unique_ptr::reset clears its stored pointer before deleting
    // the object, so rig.manager.get() would be null inside the hook.
    SignalManager* manager = rig.manager.get();
    std::string modeWhenLeaving;
    // Runs at the moment the manager leaves the bus and reads its programming state at that point.
    rig.bus->onRemoveListener = [&] {
        modeWhenLeaving = std::to_string(manager->getProgramMode()) +
                          (manager->getProgramProtocol().isNull() ? " without protocol" : " with protocol");
    };
    rig.manager.reset();
    std::vector<std::string> journal = rig.bus->getJournal();
    EXPECT_EQ(std::vector<std::string>(journal.begin() + static_cast<long>(before), journal.end()),
              (std::vector<std::string>{"request " + hex(POWER_OFF), "removeListener"}));
    EXPECT_EQ(modeWhenLeaving, "0 without protocol");
    EXPECT_EQ(rig.bus->listenerCount(), 0u);
    // Power was off when the programming mode ended.
    EXPECT_EQ(rig.record->getCalls(), (std::vector<std::string>{"startProgramMode 5 2"}));
}

// Power-on, the state of 5 at speed 1, then bufferEmpty(3) and take: the state is sent and the bus
// starts empty.
TEST(SignalManagerTest, ARefreshNeverTakesThePlaceOfANewerState) {
    Rig rig;
    rig.manager->setPower(true);
    Gld old = state(5, 1);
    rig.manager->setGl(old);
    rig.bus->bufferEmpty(3);
    rig.bus->take();
    // While locomotive 5 is being refreshed with speed 1, a request queues speed 2.
    bool once = true;
    // Runs while the manager builds a refresh of 5 at speed 1. Only the first call queues speed 2;
    // later refreshes leave it alone.
    rig.record->onRefresh = [&once](SignalManager& manager) {
        if (!once) return;
        once = false;
        Gld newer = state(5, 2);
        manager.setGl(newer);
    };
    rig.bus->bufferEmpty(1);
    // The state queued from inside the refresh goes out first, then the speed-1 refresh that was
    // being built. The following refresh already carries speed 2, so the older refresh did not
    // overwrite the cycle's newer state.
    EXPECT_EQ(rig.bus->takePackets(), (std::vector<Packet>{loco(5, 2), refresh(5, 1), refresh(5, 2)}));
}

// The constructor throws on a failing bus and leaves no listener registered.
TEST(SignalManagerTest, AFailingLinkNeverKeepsTheManagerAsListener) {
    vorn::Pointer<RecordingBus> bus = vorn::DynamicPointer<RecordingBus>(new RecordingBus());
    bus->failing = true;
    EXPECT_THROW(SignalManager(protocols(), bus), vorn::Exception);
    EXPECT_EQ(bus->listenerCount(), 0u);

    // A manager built on a working bus, whose power request then fails; destroying it still takes
    // it off the bus.
    bus->failing = false;
    std::unique_ptr<SignalManager> manager(new SignalManager(protocols(), bus));
    bus->failing = true;
    EXPECT_THROW(manager->setPower(true), vorn::Exception);
    manager.reset();
    EXPECT_EQ(bus->listenerCount(), 0u);
}

// 100000 speed changes spread over 10 locomotives. An accessory command is sent whenever change %
// 2000 == 500, for module 1000 + change / 2000: changes 500, 2500 and so on up to 98500, 50
// commands in all.
TEST(SignalManagerTest, FloodOfSpeedChangesLeavesTheNewestStatePerLocomotive) {
    Rig rig;
    rig.manager->setPower(true);
    const uint32_t locomotives = 10;
    std::vector<uint32_t> newest(locomotives + 1);
    std::vector<uint32_t> accessories;
    for (uint32_t change = 0; change < 100000; ++change) {
        uint32_t address = 1 + change % locomotives;
        Gld speed = state(address, change);
        rig.manager->setGl(speed);
        newest[address] = change;
        if (change % 2000 == 500) {
            uint32_t module = 1000 + change / 2000;
            Gad switching = command(module);
            rig.manager->setGa(switching);
            accessories.push_back(module);
        }
    }
    // Each new state replaced the waiting one of its locomotive, so one packet waits per
    // locomotive plus one per accessory.
    EXPECT_EQ(rig.manager->getFifoSize(), locomotives + accessories.size());

    rig.bus->take();
    // getFifoSize does not count a repeat copy that is due, so one more round is needed after the
    // queue is empty.
    while (rig.manager->getFifoSize() > 0) {
        rig.bus->bufferEmpty(0);
    }
    rig.bus->bufferEmpty(0); // the last repeat copy
    std::vector<Packet> sent = rig.bus->takePackets();

    // Each locomotive goes out once, with its newest state, in address order: the first ten pushes
    // fixed the queue places, and every later state took over its locomotive's place.
    std::vector<Packet> expected;
    for (uint32_t address = 1; address <= locomotives; ++address) {
        expected.push_back(loco(address, newest[address]));
    }
    EXPECT_EQ(only(sent, LOCO), expected);

    std::vector<uint32_t> firstSendings;
    std::map<uint32_t, int> sendings;
    for (const Packet& packet : only(sent, ACCESSORY)) {
        if (sendings[packet.address]++ == 0) firstSendings.push_back(packet.address);
    }
    // The accessories keep the order they were pushed in, and each is sent exactly twice.
    EXPECT_EQ(firstSendings, accessories);
    for (const auto& entry : sendings) {
        EXPECT_EQ(entry.second, 2) << "accessory " << entry.first;
    }
}

// Power on, and a switch-on of output 0 of each module from 1 to the limit waiting; the limit.
uint32_t fillAccessoriesToTheLimit(Rig& rig) {
    // The power goes on first, because commands given while the power is off are not queued.
    rig.manager->setPower(true);
    const uint32_t limit = SignalFifo::ACCESSORY_LIMIT;
    for (uint32_t module = 1; module <= limit; ++module) {
        Gad switching = command(module);
        rig.manager->setGa(switching);
    }
    return limit;
}

// The manager gives the FIFO each accessory command with its output: a later command for a waiting
// output takes its turn at the back, and a command for a new output is refused while too many wait,
// unless it switches off an output that is on.
TEST(SignalManagerTest, AccessoryCommandsWaitPerOutputAndTooManyAreRefused) {
    // With the limit reached, a second switch-on of module 1 output 0 is accepted: its output
    // already waits.
    Rig rig;
    const uint32_t limit = fillAccessoriesToTheLimit(rig);
    Gad again = command(1);
    EXPECT_NO_THROW(rig.manager->checkRoomForGa(again));
    rig.manager->setGa(again);
    // Another output of module 1, and module 1 under DCC, are new outputs.
    for (Gad refused : {command(1, "M", 1), command(1, "D")}) {
        try {
            rig.manager->checkRoomForGa(refused);
            ADD_FAILURE() << "room for a new output";
        } catch (const ZelException& e) {
            EXPECT_EQ(e.getMessageId(), static_cast<unsigned int>(ZelNls::COMMAND_NOT_SUCCESSFUL));
            EXPECT_STREQ(e.what(),
                         "Error: command not successful: too many accessory commands wait for the track");
        }
        EXPECT_THROW(rig.manager->setGa(refused), ZelException);
    }
    EXPECT_EQ(rig.manager->getFifoSize(), limit);
    // A switch-off of port 1 of module 5. Only port 0 of module 5 waits, so isSwitchingOn is false
    // and the switch-off is refused unless the caller passes true for an output known to be on.
    Gad off = command(5, "M", 1, 0);
    EXPECT_FALSE(rig.manager->isSwitchingOn(off));
    EXPECT_THROW(rig.manager->checkRoomForGa(off), ZelException);
    EXPECT_THROW(rig.manager->setGa(off), ZelException);
    EXPECT_EQ(rig.manager->getFifoSize(), limit);
    rig.manager->checkRoomForGa(off, true);
    rig.manager->setGa(off, true);
    EXPECT_EQ(rig.manager->getFifoSize(), limit + 1);

    rig.bus->take();
    while (rig.manager->getFifoSize() > 0) {
        rig.bus->bufferEmpty(0);
    }
    rig.bus->bufferEmpty(0); // the last repeat copy
    std::vector<Packet> firsts;
    std::map<Packet, int> sendings;
    for (const Packet& packet : only(rig.bus->takePackets(), ACCESSORY)) {
        if (sendings[packet]++ == 0) firsts.push_back(packet);
    }
    // Modules 2 to the limit go out first, then module 1, which went to the back after its second
    // command, then the switch-off; each is sent twice.
    std::vector<Packet> expected;
    for (uint32_t module = 2; module <= limit; ++module) {
        expected.push_back(accessory(module));
    }
    expected.push_back(accessory(1));
    expected.push_back(accessory(5, 1, false));
    EXPECT_EQ(firsts, expected);
    for (const auto& entry : sendings) {
        EXPECT_EQ(entry.second, 2) << entry.first;
    }
}

// A switch-off checked while the switch-on of its output waits is queued though that switch-on leaves for
// the track before the switch-off is queued, as the bus reader may do between a request's check and its
// queueing: the caller asks once whether it waits and passes that to both.
TEST(SignalManagerTest, ASwitchOffCheckedWhileItsSwitchOnWaitedIsQueuedAfterThatHasGone) {
    // The outputs of 101 and 102 are passed as known to be on, so they are taken beyond the limit.
    // The queue then holds the limit plus two.
    Rig rig;
    fillAccessoriesToTheLimit(rig);
    // Two outputs known to be on keep the FIFO above the limit while module 1's switch-on leaves.
    for (uint32_t module : {101, 102}) {
        Gad lit = command(module, "M", 0, 0);
        rig.manager->setGa(lit, true);
    }
    Gad off = command(1, "M", 0, 0);
    // Asked once, and the same answer goes to the check and to setGa, as the request side would
    // do.
    const bool waiting = rig.manager->isSwitchingOn(off);
    EXPECT_TRUE(waiting);
    rig.manager->checkRoomForGa(off, waiting);

    rig.bus->take();
    // Three streams: module 1, module 2, then module 1's repeat copy. After them module 1's
    // switch-on has gone out twice.
    rig.bus->bufferEmpty(1); // module 1 twice, module 2 once
    EXPECT_FALSE(rig.manager->isSwitchingOn(off));
    // Asked afresh, the check refuses the switch-off now, yet setGa with the earlier answer still
    // takes it.
    EXPECT_THROW(rig.manager->checkRoomForGa(off), ZelException);
    EXPECT_NO_THROW(rig.manager->setGa(off, waiting));

    while (rig.manager->getFifoSize() > 0) {
        rig.bus->bufferEmpty(0);
    }
    rig.bus->bufferEmpty(0);
    std::map<Packet, int> sendings;
    for (const Packet& packet : only(rig.bus->takePackets(), ACCESSORY)) {
        ++sendings[packet];
    }
    // The switch-on and the switch-off of module 1 each reach the track twice.
    EXPECT_EQ(sendings[accessory(1)], 2);
    EXPECT_EQ(sendings[accessory(1, 0, false)], 2);
}

// One thread plays the system's requests, another the station asking for packets.
TEST(SignalManagerTest, RequestsAndTheBusReaderTogether) {
    // A short-refresh limit of 4 with eight locomotives in use, so the refresh on the reader
    // thread is expected to find short data mode on.
    Rig rig("<ShortRefresh>2</ShortRefresh><ShortRefreshLimit>4</ShortRefreshLimit>");
    // Like the Motorola format, the refresh asks for short data mode on the reader thread.
    std::atomic<uint32_t> shortDataAnswers{0};
    rig.record->onRefresh = [&shortDataAnswers](SignalManager& manager) {
        if (manager.isShortDataMode()) ++shortDataAnswers;
    };
    std::atomic<bool> done{false};
    // Plays the station for the whole run, reporting 0 to 3 streams still held, round after round.
    std::thread reader([&] {
        for (unsigned int n = 0; !done.load(); ++n) {
            rig.bus->bufferEmpty(static_cast<unsigned char>(n % 4));
        }
    });

    bool powered = false;
    std::vector<uint32_t> accepted;
    std::map<uint32_t, uint32_t> newest;
    // Every round sets a speed, every third round sends an accessory command, every 50th round
    // flips the power and every 97th round clears the cycle.
    for (uint32_t round = 1; round <= 4000; ++round) {
        uint32_t address = 1 + round % 8;
        Gld speed = state(address, round);
        rig.manager->setGl(speed);
        if (round % 3 == 0) {
            Gad switching = command(round);
            try {
                rig.manager->setGa(switching);
                // Only commands taken while powered are recorded, because commands given with the
                // power off are not queued.
                if (powered) accepted.push_back(round);
            } catch (const ZelException&) {
                // Too many wait while the reader is behind: this one never reaches the track.
            }
        }
        if (round % 50 == 0) {
            powered = !powered;
            rig.manager->setPower(powered);
        }
        if (round % 97 == 0) {
            rig.manager->clearZyklus();
        }
    }
    if (!powered) rig.manager->setPower(true);
    // The final states, 10001 to 10008, are each set only once, so each must reach the track
    // exactly once.
    for (uint32_t address = 1; address <= 8; ++address) {
        Gld last = state(address, 10000 + address);
        rig.manager->setGl(last);
        newest[address] = 10000 + address;
    }
    done = true;
    reader.join();
    // After the reader has stopped, the remaining queue and the last repeat copy are drained on
    // this thread.
    while (rig.manager->getFifoSize() > 0) {
        rig.bus->bufferEmpty(0);
    }
    rig.bus->bufferEmpty(0);

    std::vector<Packet> sent = rig.bus->takePackets();
    std::map<uint32_t, int> accessorySendings;
    std::map<Packet, int> stateSendings;
    for (const Packet& packet : sent) {
        if (packet.tag == ACCESSORY) ++accessorySendings[packet.address];
        if (packet.tag == LOCO) ++stateSendings[packet];
    }
    EXPECT_EQ(accessorySendings.size(), accepted.size());
    for (uint32_t module : accepted) {
        EXPECT_EQ(accessorySendings[module], 2) << "accessory " << module;
    }
    // Speeds never repeat, so a locomotive packet sent twice would mean a state that went out
    // twice.
    for (const auto& entry : stateSendings) {
        EXPECT_EQ(entry.second, 1) << entry.first;
    }
    for (const auto& entry : newest) {
        EXPECT_EQ(stateSendings[loco(entry.first, entry.second)], 1) << "locomotive " << entry.first;
    }
    EXPECT_GT(shortDataAnswers.load(), 0u);
}

// onWriteCvRegister blocks inside writeCvRegister until it is released. The test waits until the
// write has started before cutting the power.
TEST(SignalManagerTest, PowerCutDoesNotWaitBehindAProgrammingWait) {
    Rig rig;
    rig.manager->setProgramMode(programProtocol("D"), 3, static_cast<SignalManager::ProgramModeEnum>(1));
    std::promise<void> waiting;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    rig.record->onWriteCvRegister = [&waiting, released] {
        waiting.set_value();
        released.wait();
    };
    std::thread request([&] { rig.manager->writeCvRegister(1, 3); });
    waiting.get_future().wait();

    // The cut runs on its own thread and must finish within SAFETY_NET while the write is still
    // blocked; programming must end with it.
    std::future<void> cut = std::async(std::launch::async, [&] { rig.manager->setPower(false); });
    std::future_status status = cut.wait_for(SAFETY_NET);
    release.set_value();
    request.join();
    ASSERT_EQ(status, std::future_status::ready);
    cut.get();
    EXPECT_EQ(rig.manager->getProgramMode(), SignalManager::NO_PROGRAM_MODE);
}

// The system's requests, the short-circuit timer and the bus reader change and read the programming
// state at once; it must end consistent.
TEST(SignalManagerTest, ProgrammingStateStaysConsistentUnderPowerCuts) {
    // Three threads touch the programming state: the reader reads it inside each refresh, a timer
    // turns the power on every third call and off otherwise, and this thread starts, writes and
    // ends programming.
    Rig rig;
    std::atomic<bool> done{false};
    std::atomic<uint32_t> inconsistent{0};
    // "M" is the only protocol ever set, so any other non-null id counts as inconsistent.
    rig.record->onRefresh = [&inconsistent](SignalManager& manager) {
        vorn::Pointer<ProgramProtocol> protocol = manager.getProgramProtocol();
        if (!protocol.isNull() && protocol->getId() != "M") ++inconsistent;
        manager.getProgramMode();
        manager.getProgramAddress();
    };
    std::thread reader([&] {
        while (!done.load())
            rig.bus->bufferEmpty(0);
    });
    std::thread timer([&] {
        for (unsigned int n = 0; !done.load(); ++n)
            rig.manager->setPower(n % 3 == 0);
    });
    vorn::Pointer<ProgramProtocol> protocol = programProtocol("M");
    // Programming is started whenever a power cut has ended it, and every even round ends it on
    // purpose if it is still on.
    for (uint32_t round = 1; round <= 2000; ++round) {
        if (rig.manager->getProgramMode() == SignalManager::NO_PROGRAM_MODE) {
            rig.manager->setProgramMode(protocol, round, static_cast<SignalManager::ProgramModeEnum>(1));
        }
        rig.manager->writeCvRegister(1, round);
        if (round % 2 == 0 && rig.manager->getProgramMode() != SignalManager::NO_PROGRAM_MODE) {
            rig.manager->clearProgramMode();
        }
    }
    done = true;
    timer.join();
    reader.join();

    EXPECT_EQ(inconsistent.load(), 0u);
    // The mode and the protocol must agree: both set or both empty, and with no mode the address
    // is 0.
    bool programming = rig.manager->getProgramMode() != SignalManager::NO_PROGRAM_MODE;
    EXPECT_EQ(programming, !rig.manager->getProgramProtocol().isNull());
    if (!programming) {
        EXPECT_EQ(rig.manager->getProgramAddress(), 0u);
    }
    // A final power cut must leave no mode and no protocol.
    rig.manager->setPower(false);
    EXPECT_EQ(rig.manager->getProgramMode(), SignalManager::NO_PROGRAM_MODE);
    EXPECT_TRUE(rig.manager->getProgramProtocol().isNull());
}

} // namespace

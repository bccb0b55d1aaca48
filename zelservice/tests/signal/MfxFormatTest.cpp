/*
 * Checks MfxFormat's packets against exact bit strings and station requests, and checks
 * SignalManager's mfx behaviour on a rig whose bus records what is sent. The helpers decode or
 * describe an element through the simulator's mfx decoder. The fixture's sent() drains the bus and
 * turns each mfx stream into its textual reading. The tests cover address forms, bit stuffing,
 * speed and function fields, the packets a state change produces, refresh packets, the station
 * beacon during refresh and programming, and the finder that assigns addresses. MfxEnabledTest
 * reruns the fixture with the signaltest::MFX_ON settings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulators/velmora/MfxDecoder.h"
#include "tests/support/TrackFormatTestSupport.h"
#include "vorn/core/Pointer.h"
#include "vorn/text/BitArray.h"
#include "zelservice/catalogues/DecoderProtocol.h"
#include "zelservice/signal/Gad.h"
#include "zelservice/signal/MfxFormat.h"

namespace {

using namespace formattest;
using velmora::MfxPacket;

// Points at the mfx section of a protocol configuration, so a format can be built on the rig's
// settings or on a second configuration.
vorn::Pointer<ConfigMfxFormat> mfxSettings(vorn::Pointer<ConfigProtocols> config) {
    return vorn::StaticPointer<ConfigMfxFormat>(&config->getConfigMfxFormat());
}

MfxPacket decoded(const FifoElement& element) {
    return velmora::decodeMfx(trackStream(element));
}

std::string described(const FifoElement& element) {
    return velmora::describeMfx(trackStream(element));
}

class MfxFormatTest : public ::testing::Test {
protected:
    // Settings default to empty; MfxEnabledTest passes its own.
    explicit MfxFormatTest(const std::string& settings = "")
        : rig(settings), format(*rig.manager, mfxSettings(rig.config)) {}

    // The readings of the mfx streams the manager sent since the last call; "other" for the rest.
    std::vector<std::string> sent() {
        std::vector<std::string> readings;
        // take() empties the bus, so each call sees only what was sent since the previous one.
        for (const Bytes& bytes : rig.bus->take()) {
            // The low four bits of the third byte name the stream kind; other bit streams become
            // "other" and non-stream messages their hex bytes, which keeps their order visible.
            if (!signaltest::isBitStream(bytes) || (bytes[2] & 0x0F) != BITSTREAM_MFX) {
                readings.push_back(signaltest::isBitStream(bytes) ? "other" : signaltest::hex(bytes));
                continue;
            }
            // The mfx stream is decoded from the third byte onwards.
            readings.push_back(velmora::describeMfx(
                velmora::TrackStream::fromBytes(std::string(bytes.begin() + 2, bytes.end()))));
        }
        return readings;
    }

    FormatRig rig;
    MfxFormat format;
};

TEST_F(MfxFormatTest, PacketsBitForBit) {
    // A second configuration with CentralId 1 gives a beacon whose id field differs from the one
    // with the default CentralId.
    vorn::Pointer<ConfigProtocols> one = signaltest::protocols("<Quenor><CentralId>1</CentralId></Quenor>");
    MfxFormat centralOne(*rig.manager, mfxSettings(one));
    Gld full = locomotive("X0", 3, 10, DIRECTION_FORWARDS, 16, {0});
    struct Case {
        const char* what;
        vorn::BitArray bits;
        FifoElement element;
        const char* text;
        const char* request;
    };
    const vorn::BitArray speed = MfxFormat::createSPEED_FKT(full, true);
    const vorn::BitArray functions = MfxFormat::createSPEED_FKT(full, false);
    const vorn::BitArray beaconOne = centralOne.createBAKE(0);
    const vorn::BitArray beacon = format.createBAKE(0);
    const vorn::BitArray assign = MfxFormat::createNADR(0xFFFFFFFF, 3);
    const vorn::BitArray verify = MfxFormat::createVERIFY(1);
    const Case cases[] = {
        {"SPEED_FKT", speed, format.createFiFoElement(full, speed),
         "100000011001000010110111000000000000000100011011", "12 03 88 30 D8 80 00 ED 09 81"},
        {"SPEED_FKT without speed", functions, format.createFiFoElement(full, functions),
         "1000000110111000000000000000111000011", "12 03 08 25 C3 80 00 EC 08"},
        {"BAKE, CentralId 1", beaconOne, format.createFiFoElement(beaconOne),
         "10000000011110100000000000000000000000000000001000000000000000000011011",
         "12 03 08 47 D8 00 00 80 00 00 00 BC 02"},
        {"BAKE, CentralId 1, counter 1", centralOne.createBAKE(1), FifoElement(),
         "10000000011110100000000000000000000000000000001000000000000000100011100", ""},
        {"BAKE, default CentralId", beacon, format.createFiFoElement(beacon),
         "10000000011110100000000000000100000010001011111000000000000000010001111",
         "12 03 08 47 F1 00 00 FA 20 40 00 BC 02"},
        // The address ends in two 1s that run on into the id: a 0 after every eighth 1.
        {"NADR", assign, format.createFiFoElement(assign),
         "1000000001110110000000000001111111101111111101111111101111111101101010111",
         "12 03 08 49 EA DF EF F7 FB FC 00 37 00 80"},
        {"VERIFY", verify, format.createFiFoElement(verify), "10000000111010000", "12 03 08 11 0B 80 80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.bits.toString(), c.text);
        // The counter-1 beacon has no element and an empty request, so only its bits are compared.
        if (*c.request != '\0') {
            EXPECT_EQ(request(c.element), c.request);
        }
    }
    // PING's bits are not spelled out here; only its length is fixed.
    EXPECT_EQ(MfxFormat::createPING(0x12345678).length(), 55u);

    FifoElement state = format.createFiFoElement(full, speed);
    // An element built from a state takes the locomotive's address and may be replaced by a later
    // state for it.
    EXPECT_EQ(state.address, 3u);
    EXPECT_EQ(state.protocolType, MFX);
    EXPECT_TRUE(state.replaceable);
    FifoElement other = format.createFiFoElement(assign);
    // An element built from bare bits gets address 0 and no repeats, and it is not replaceable.
    EXPECT_EQ(other.address, 0u);
    EXPECT_EQ(other.protocolType, MFX);
    EXPECT_EQ(other.repeatCount, 0);
    EXPECT_FALSE(other.replaceable);
}

TEST_F(MfxFormatTest, AddressForms) {
    struct Case {
        unsigned int address;
        const char* form;
    };
    // Up to 127 an address is 10 plus 7 bits, up to 511 it is 110 plus 9 bits, up to 2047 it is
    // 1110 plus 11 bits, and beyond that it is 1111 plus 14 bits; 16384 keeps only its low 14
    // bits, all zero.
    const Case cases[] = {
        {0, "100000000"},
        {127, "101111111"},
        {128, "110010000000"},
        {511, "110111111111"},
        {512, "111001000000000"},
        {2047, "111011111111111"},
        {2048, "111100100000000000"},
        {16383, "111111111111111111"},
        {16384, "111100000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(MfxFormat::createDecoderAddress(c.address).toString(), c.form);
    }
}

TEST_F(MfxFormatTest, StuffingAddsAZeroAfterEveryEightOnes) {
    struct Case {
        const char* packet;
        const char* stuffed;
    };
    // The run of 1s restarts at every 0, inserted or not: sixteen 1s get a 0 after the eighth and
    // after the sixteenth, seven 1s then a 0 then seven 1s need nothing, and an empty packet stays
    // empty.
    const Case cases[] = {
        {"1111111111111111", "111111110111111110"},
        {"11111111", "111111110"},
        {"0111111101111111", "0111111101111111"},
        {"111111110", "1111111100"},
        {"1111111111", "11111111011"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        EXPECT_EQ(MfxFormat::stuffing(vorn::BitArray(std::string(c.packet))).toString(), c.stuffed);
    }
}

TEST_F(MfxFormatTest, SpeedAndFunctionFields) {
    const uint32_t ESTOP = 1000;
    struct Speed {
        uint32_t step; // ESTOP: emergency stop at step 40
        LocoDirection direction;
        const char* field;
    };
    // The 11-bit field is 001, then a direction bit set for rearwards, then seven bits that hold 0
    // for step 0, 1 for an emergency stop and the step plus 1 otherwise; for example, step 10
    // rearwards gives 0011 and 0001011.
    const Speed speeds[] = {
        {0, DIRECTION_FORWARDS, "00100000000"},   {1, DIRECTION_FORWARDS, "00100000010"},
        {126, DIRECTION_FORWARDS, "00101111111"}, {ESTOP, DIRECTION_FORWARDS, "00100000001"},
        {10, DIRECTION_REARWARDS, "00110001011"}, {ESTOP, DIRECTION_REARWARDS, "00110000001"},
    };
    for (const Speed& c : speeds) {
        SCOPED_TRACE(c.field);
        // The stop cases use step 40 to show that the step is dropped.
        Gld state = locomotive("X0", 1, c.step == ESTOP ? 40 : c.step, c.direction);
        state.setEmergencyStop(c.step == ESTOP);
        // Address 1, the speed field, the empty function field, the CRC.
        std::string text = MfxFormat::createSPEED_FKT(state, true).toString();
        // Address 1 takes the nine-bit short form, so the speed field starts at position 9.
        EXPECT_EQ(text.substr(9, 11), c.field);
        // The function field runs from position 20 up to the last eight bits, which are the CRC.
        EXPECT_EQ(text.substr(20, text.size() - 28), "0100000");
    }

    struct Functions {
        uint16_t count;
        const char* field; // the first and the last function on
    };
    // The field's width follows the count, with F0 as the rightmost bit: 4 functions take 010 plus
    // 4 bits, 5 and 7 take 0110 plus 8 bits, and 8 and 16 take 0111 plus 16 bits.
    const Functions fields[] = {
        {4, "0101001"},
        {5, "011000010001"},
        {7, "011001000001"},
        {8, "01110000000010000001"},
        {16, "01111000000000000001"},
    };
    for (const Functions& c : fields) {
        SCOPED_TRACE(c.count);
        Gld state =
            locomotive("X0", 1, 0, DIRECTION_FORWARDS, c.count, {0, static_cast<uint16_t>(c.count - 1)});
        std::string text = MfxFormat::createSPEED_FKT(state, false).toString();
        // Without speed, the function field follows the nine address bits directly and ends before
        // the eight CRC bits.
        EXPECT_EQ(text.substr(9, text.size() - 17), c.field);
    }
}

TEST_F(MfxFormatTest, ChangedStatesSendSpeedOnlyWhenItMoved) {
    Gld before = locomotive("X0", 70, 10, DIRECTION_FORWARDS, 16, {1});
    struct Case {
        const char* what;
        Gld state;
        bool toggle;
        bool withPrevious;
        std::vector<std::string> readings;
    };
    // With no previous state, everything goes out with speed. With a previous state, speed is sent
    // only if step or direction moved; otherwise a function-only packet goes out. A toggle against
    // a previous state first sends an emergency stop and then the state under those rules; on a
    // new locomotive the toggle adds nothing.
    const Case cases[] = {
        {"new locomotive",
         locomotive("X0", 70, 10, DIRECTION_FORWARDS, 16, {1}),
         false,
         false,
         {"mfx loco a=70 forwards speed=10 f16 on=f1"}},
        {"functions only",
         locomotive("X0", 70, 10, DIRECTION_FORWARDS, 16, {2}),
         false,
         true,
         {"mfx loco a=70 f16 on=f2"}},
        {"speed",
         locomotive("X0", 70, 11, DIRECTION_FORWARDS, 16, {1}),
         false,
         true,
         {"mfx loco a=70 forwards speed=11 f16 on=f1"}},
        {"direction",
         locomotive("X0", 70, 10, DIRECTION_REARWARDS, 16, {1}),
         false,
         true,
         {"mfx loco a=70 rearwards speed=10 f16 on=f1"}},
        {"toggle",
         locomotive("X0", 70, 10, DIRECTION_REARWARDS, 16, {1}),
         true,
         true,
         {"mfx loco a=70 rearwards speed=estop f16 on=f1", "mfx loco a=70 rearwards speed=10 f16 on=f1"}},
        {"toggle without a change",
         locomotive("X0", 70, 10, DIRECTION_FORWARDS, 16, {1}),
         true,
         true,
         {"mfx loco a=70 forwards speed=estop f16 on=f1", "mfx loco a=70 f16 on=f1"}},
        {"toggle of a new locomotive",
         locomotive("X0", 70, 10, DIRECTION_FORWARDS, 16, {1}),
         true,
         false,
         {"mfx loco a=70 forwards speed=10 f16 on=f1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases are const and setToggleImpulse changes the state, so each case is copied
        // first.
        Gld state = c.state;
        state.setToggleImpulse(c.toggle);
        vorn::Pointer<Gld> previous;
        // Cases without a previous state leave the pointer null, which the expected readings show
        // is handled as a new locomotive.
        if (c.withPrevious) previous = vorn::DynamicPointer<Gld>(new Gld(before));
        unsigned char count = 0;
        // count is set to the length of the returned array.
        vorn::Pointer<FifoElement> array = format.createFiFoElements(state, previous, count);
        std::vector<std::string> readings;
        for (const FifoElement& element : elements(array, count)) {
            readings.push_back(described(element));
            // A packet with speed carries the whole state; without speed it may stand only for itself.
            EXPECT_EQ(element.packetKind,
                      decoded(element).withSpeed ? MfxFormat::FULL_STATE : MfxFormat::FUNCTIONS_ONLY);
            EXPECT_TRUE(element.replaceable);
        }
        EXPECT_EQ(readings, c.readings);
    }
}

TEST_F(MfxFormatTest, EmergencyStopAtAnUnchangedStepCarriesTheSpeed) {
    // Stopping and releasing are speed changes even when step and direction stay as they were.
    Gld running = locomotive("X0", 70, 10, DIRECTION_FORWARDS, 16, {1});
    // The two states differ only in the emergency stop flag.
    Gld stopped = running;
    stopped.setEmergencyStop(true);
    const struct {
        const char* what;
        Gld before;
        Gld state;
        const char* reading;
    } cases[] = {
        {"stop", running, stopped, "mfx loco a=70 forwards speed=estop f16 on=f1"},
        {"release", stopped, running, "mfx loco a=70 forwards speed=10 f16 on=f1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Gld state = c.state;
        unsigned char count = 0;
        vorn::Pointer<FifoElement> array =
            format.createFiFoElements(state, vorn::DynamicPointer<Gld>(new Gld(c.before)), count);
        std::vector<std::string> readings;
        for (const FifoElement& element : elements(array, count)) {
            readings.push_back(described(element));
            EXPECT_EQ(element.packetKind, MfxFormat::FULL_STATE);
        }
        EXPECT_EQ(readings, std::vector<std::string>{c.reading});
    }
}

TEST_F(MfxFormatTest, NoAccessoryPacketsAndOneRefreshPacket) {
    Gad command(vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol("D")), 5, 0, 1);
    // count starts at 7 so the test can see createFiFoElements reset it to 0 and return a null
    // array for an accessory command.
    unsigned char count = 7;
    EXPECT_TRUE(format.createFiFoElements(command, count).isNull());
    EXPECT_EQ(count, 0);

    Gld state = locomotive("X0", 3, 10, DIRECTION_FORWARDS, 16, {0});
    // An idle state at address 0 is what refresh turns into the station beacon.
    Gld beacon = locomotive("X0", 0, 0);
    beacon.setIdle(true);
    // No counter, up to its maximum, changes either packet: the state gives the full SPEED_FKT
    // request and the idle state gives the counter-0 beacon with the default CentralId, both as in
    // PacketsBitForBit.
    for (uint32_t counter : {0u, 1u, 7u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(counter);
        vorn::Pointer<FifoElement> array = format.handleRefresh(state, count, counter);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(request(*array[0]), "12 03 88 30 D8 80 00 ED 09 81");
        array = format.handleRefresh(beacon, count, counter);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(request(*array[0]), "12 03 08 47 F1 00 00 FA 20 40 00 BC 02");
    }
}

class MfxEnabledTest : public MfxFormatTest {
protected:
    MfxEnabledTest() : MfxFormatTest(signaltest::MFX_ON) {}
};

TEST_F(MfxEnabledTest, TheRefreshCarriesTheStationBeacon) {
    // With mfx on, one refresh sends four streams, and every second one is the counter-0 beacon.
    rig.manager->notifyBufferEmpty(0);
    EXPECT_EQ(sent(), (std::vector<std::string>{"other", "mfx beacon central=132191 counter=0", "other",
                                                "mfx beacon central=132191 counter=0"}));
}

TEST_F(MfxEnabledTest, ProgrammingOpensWithThirtyTwoBeaconsAndClosesAfterAWait) {
    rig.manager->setPower(true);
    rig.bus->take();
    rig.manager->setProgramMode(programProtocol("X"), 0, static_cast<SignalManager::ProgramModeEnum>(1));
    EXPECT_TRUE(rig.manager->isPower());
    // The beacons that announce programming carry counter 1, and the ones after them carry counter
    // 0.
    const std::string renew = "mfx beacon central=132191 counter=1";
    const std::string beacon = "mfx beacon central=132191 counter=0";
    // The first beacon goes out before track power comes.
    EXPECT_EQ(sent(), (std::vector<std::string>{"04 02 00 00", renew, "04 02 01 00"}));
    // After the first of 32 beacons was sent, 31 wait in the queue.
    EXPECT_EQ(rig.manager->getFifoSize(), 31u);
    for (int i = 0; i < 8; ++i)
        rig.manager->notifyBufferEmpty(0);
    // The eight notifications bring 15 more counter-1 beacons, 16 in all, then 16 counter-0
    // beacons, 32 readings in total.
    std::vector<std::string> expected(15, renew);
    expected.insert(expected.end(), 16, beacon);
    // Then the refresh, whose cycle was cleared: the idle state and the beacon state.
    expected.push_back("other");
    EXPECT_EQ(sent(), expected);
    // Three more refreshes push the last beacon out of the station's buffer onto the rails: leaving
    // programming mode has nothing to wait for before the power goes off.
    rig.manager->notifyBufferEmpty(1);
    EXPECT_EQ(sent().size(), 3u);

    rig.manager->clearProgramMode();
    EXPECT_EQ(sent(), (std::vector<std::string>{"04 02 00 00"}));
    // Leaving programming records a single wait of 200, and the power is off afterwards.
    EXPECT_EQ(rig.waits, (std::vector<uint32_t>{200}));
    EXPECT_FALSE(rig.manager->isPower());
}

TEST_F(MfxFormatTest, FinderAssignsTheAddressAndShowsTheFunction) {
    rig.manager->setPower(true);
    rig.bus->take();
    struct Case {
        const char* what;
        vorn::Pointer<unsigned int> function;
        size_t functionPackets;
    };
    // Functions 3 and 15 add eight function-only packets that switch the function on; function 16
    // and no function add nothing, so only the assignment goes out.
    const Case cases[] = {
        {"function 3", vorn::DynamicPointer<unsigned int>(new unsigned int(3)), 8},
        {"function 15", vorn::DynamicPointer<unsigned int>(new unsigned int(15)), 8},
        {"function 16", vorn::DynamicPointer<unsigned int>(new unsigned int(16)), 0},
        {"no function", vorn::Pointer<unsigned int>(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.manager->setQuenorFinder(0xFFFFFFFF, 3, c.function);
        ASSERT_EQ(rig.manager->getFifoSize(), 1 + c.functionPackets);
        std::vector<std::string> expected = {"mfx assign uid=FFFFFFFF a=3"};
        if (c.functionPackets != 0) {
            expected.insert(expected.end(), c.functionPackets,
                            "mfx loco a=3 f16 on=f" + std::to_string(*c.function));
        }
        std::vector<std::string> readings;
        // One buffer-empty notification per expected packet, with the readings collected across
        // all of them.
        for (size_t i = 0; i < expected.size(); ++i) {
            rig.manager->notifyBufferEmpty(3);
            std::vector<std::string> one = sent();
            readings.insert(readings.end(), one.begin(), one.end());
        }
        EXPECT_EQ(readings, expected);
    }
    // The queue was short, so the finder recorded no waits.
    EXPECT_TRUE(rig.waits.empty());
}

TEST_F(MfxFormatTest, FinderWaitsUntilFewerThanTenPacketsAreQueued) {
    rig.manager->setPower(true);
    for (int i = 0; i < 11; ++i) {
        FifoElement filler = format.createFiFoElement(MfxFormat::createVERIFY(1));
        rig.manager->pushFifoElement(filler);
    }
    rig.bus->take();
    // Each wait drains the queue as a notification from the station would.
    rig.onWait = [this] { rig.manager->notifyBufferEmpty(3); };
    rig.manager->setQuenorFinder(5, 9, vorn::Pointer<unsigned int>());
    // With eleven queued, one wait leaves ten, which is still not fewer than ten; a second leaves
    // nine, and then the assignment is added. That gives two waits of 3 and a queue of 10.
    EXPECT_EQ(rig.waits, (std::vector<uint32_t>{3, 3}));
    EXPECT_EQ(rig.manager->getFifoSize(), 10u);
}

} // namespace

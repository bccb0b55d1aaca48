#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/MotorolaFormatTestSupport.h"
#include "vorn/core/Pointer.h"
#include "vorn/text/BitArray.h"
#include "zelservice/signal/DigitalFormat.h"
#include "zelservice/signal/MotorolaFormat.h"

namespace {

using namespace motorolatest;

Gld idle() {
    return Gld(vorn::DynamicPointer<LocoProtocol>(new LocoProtocol("M1")), 0, DIRECTION_FORWARDS, 0,
               functions({false}));
}

Gld withToggle(Gld state) {
    state.setToggleImpulse(true);
    return state;
}

Gld withEmergencyStop(Gld state) {
    state.setEmergencyStop(true);
    return state;
}

TEST(MotorolaFormatTest, WordsAndRequestsOfTheDefaultSettings) {
    struct Case {
        const char* what;
        std::string settings;
        // The element and the word it was built from.
        std::function<FifoElement(MotorolaFormat&, vorn::BitArray&)> build;
        const char* word;
        const char* request;
    };
    auto locoWord = [](Gld state, unsigned char kind) {
        return [state, kind](MotorolaFormat& format, vorn::BitArray& word) mutable {
            word = format.createBitArray(state, kind);
            return format.createFiFoElement(state, kind);
        };
    };
    auto functionDecoderWord = [](Gld state) {
        return [state](MotorolaFormat& format, vorn::BitArray& word) mutable {
            word = format.createBitArray(state);
            return format.createFiFoElement(state);
        };
    };
    auto accessoryWord = [](Gad command) {
        return [command](MotorolaFormat& format, vorn::BitArray& word) mutable {
            word = format.createBitArray(command);
            return format.createFiFoElement(command);
        };
    };
    const std::string shortData = "<ShortRefresh>1</ShortRefresh>";
    const Case cases[] = {
        {"idle", "", locoWord(idle(), 0), "10101010 00 00000000", "12 03 02 12 AA"},
        {"idle with Dip3", motorola("<Dip3>1</Dip3>"), locoWord(idle(), 0), "10101010 00 00000000",
         "12 03 22 12 AA"},
        {"idle in short data mode", shortData, locoWord(idle(), 0), "10101010 00 00000000", "12 03 42 12 AA"},
        {"M2 1 step 10 forwards", "", locoWord(loco("M2", 1, 10), 0), "11000000 00 10110010",
         "12 03 02 12 C0 2C 80"},
        {"M2 1 step 10 rearwards", "", locoWord(loco("M2", 1, 10, DIRECTION_REARWARDS), 0),
         "11000000 00 11100110", "12 03 82 12 C0 39 80"},
        {"M1 toggle for address 1", "", locoWord(withToggle(loco("M1", 1, 0)), 0), "11000000 00 11000000",
         "12 03 02 12 C0 30"},
        {"M2 3 step 5 direction word", "", locoWord(loco("M2", 3, 5), 0), "00110000 00 00111001",
         "12 03 02 12 30 0E 40"},
        {"M2 3 step 5 F1 word, F1 off", "", locoWord(loco("M2", 3, 5), 1), "00110000 00 01111000",
         "12 03 02 12 30 1E"},
        {"M2 81 step 0", "", locoWord(loco("M2", 81, 0), 0), "01000000 00 00010001", "12 03 82 12 40 04 40"},
        {"function decoder 1, F1 on", "", functionDecoderWord(loco("M2", 1, 0, DIRECTION_FORWARDS, 0x02)),
         "11000000 11 11000000", "12 03 03 12 C0 F0"},
        {"function decoder in short data mode", shortData,
         functionDecoderWord(loco("M2", 1, 0, DIRECTION_FORWARDS, 0x02)), "11000000 11 11000000",
         "12 03 43 12 C0 F0"},
        {"accessory 5, output 3, on", "", accessoryWord(accessory(5, 3, 1)), "10110000 00 11110011",
         "12 03 03 12 B0 3C C0"},
        {"accessory 2, output 3, on", "", accessoryWord(accessory(2, 3, 1)), "10000000 00 11110011",
         "12 03 03 12 80 3C C0"},
        {"accessory 5, output 3, on, reversed", motorola("<ReverseSwitch>1</ReverseSwitch>"),
         accessoryWord(accessory(5, 3, 1)), "10110000 00 00110011", "12 03 03 12 B0 0C C0"},
        {"accessory in short data mode", shortData, accessoryWord(accessory(5, 2, 0)), "10110000 00 00110000",
         "12 03 43 12 B0 0C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.settings);
        vorn::BitArray word;
        FifoElement element = c.build(rig.format, word);
        EXPECT_EQ(wordText(word), c.word);
        EXPECT_EQ(request(element), c.request);
    }
}

TEST(MotorolaFormatTest, ElementsCarryTheirKindAddressAndRepeatCount) {
    Rig rig(motorola("<Dip3>1</Dip3>"));
    Gld state = loco("M4", 200, 3);
    for (unsigned char kind = 0; kind <= 4; ++kind) {
        FifoElement word = rig.format.createFiFoElement(state, kind);
        EXPECT_EQ(word.functionIndex, kind);
        EXPECT_EQ(word.address, 200u);
        EXPECT_EQ(word.protocolType, MOTOROLA);
        EXPECT_EQ(word.repeatCount, 0);
        // The odd-zeros mark of the conversion stays beside the Motorola and Dip3 bits.
        EXPECT_EQ(word.bitStream.flags & 0x7F, 0x22);
    }
    FifoElement functionDecoder = rig.format.createFiFoElement(state);
    EXPECT_EQ(functionDecoder.functionIndex, 0);
    EXPECT_EQ(functionDecoder.address, 200u);
    EXPECT_EQ(functionDecoder.repeatCount, 0);
    EXPECT_EQ(functionDecoder.bitStream.flags, 0x03);

    Gad command = accessory(17, 6, 0);
    FifoElement switching = rig.format.createFiFoElement(command);
    EXPECT_EQ(switching.address, 17u);
    EXPECT_EQ(switching.repeatCount, 1);
    EXPECT_EQ(switching.bitStream.flags, 0x03);
    unsigned char count = 0;
    std::vector<FifoElement> list = filled(rig.format.createFiFoElements(command, count), count);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(decoded(list[0]), "MM acc module=17 port=6 off");
}

TEST(MotorolaFormatTest, AddressCoding) {
    struct Case {
        uint32_t address;
        const char* bits;
    };
    const Case cases[] = {
        {0, "10101010"},  {1, "11000000"},   {79, "11101010"},  {80, "00000000"},  {81, "01000000"},
        {83, "10010111"}, {123, "10011111"}, {100, "01110010"}, {255, "10101001"},
    };
    Rig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        Gld state = loco("M3", c.address, 0);
        EXPECT_EQ(wordText(rig.format.createBitArray(state, 0)).substr(0, 8), c.bits);
        EXPECT_EQ(wordText(rig.format.createBitArray(state)).substr(0, 8), c.bits);
    }
    // Accessory modules are plain base-3 numbers: 0 and 80 keep their own values.
    Gad zero = accessory(0, 0, 0);
    Gad eighty = accessory(80, 0, 0);
    EXPECT_EQ(wordText(rig.format.createBitArray(zero)).substr(0, 8), "00000000");
    EXPECT_EQ(wordText(rig.format.createBitArray(eighty)).substr(0, 8), "10101010");
}

TEST(MotorolaFormatTest, ExtensionBits) {
    struct Case {
        const char* what;
        Gld state;
        unsigned char kind;
        const char* efgh;
    };
    const Case cases[] = {
        {"step 6 forwards", loco("M2", 1, 6), 0, "0101"},
        {"step 6 rearwards", loco("M2", 1, 6, DIRECTION_REARWARDS), 0, "1011"},
        {"step 7 forwards", loco("M2", 1, 7), 0, "0100"},
        {"step 14 rearwards", loco("M2", 1, 14, DIRECTION_REARWARDS), 0, "1010"},
        {"F1 off at step 2", loco("M2", 1, 2), 1, "1010"},
        {"F1 on at step 10", loco("M2", 1, 10, DIRECTION_FORWARDS, 0x02), 1, "0101"},
        {"F1 off at step 10", loco("M2", 1, 10), 1, "1100"},
        {"F1 on at step 2", loco("M2", 1, 2, DIRECTION_FORWARDS, 0x02), 1, "1101"},
        {"F2 off at step 3", loco("M2", 1, 3), 2, "1010"},
        {"F2 on at step 11", loco("M2", 1, 11, DIRECTION_FORWARDS, 0x04), 2, "0101"},
        {"F3 on at step 4", loco("M2", 1, 4, DIRECTION_FORWARDS, 0x08), 3, "0111"},
        {"F3 off at step 5", loco("M2", 1, 5), 3, "1010"},
        {"F4 off at step 6", loco("M2", 1, 6), 4, "1010"},
        {"F4 on at step 14", loco("M2", 1, 14, DIRECTION_FORWARDS, 0x10), 4, "0101"},
        {"F4 on at step 1", loco("M2", 1, 1, DIRECTION_FORWARDS, 0x10), 4, "1111"},
        {"F3 beyond the state's functions",
         Gld(loco("M2", 1, 4).getProtocol(), 1, DIRECTION_FORWARDS, 4, functions({true, true, true})), 3,
         "0110"},
    };
    Rig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gld state = c.state;
        // Indexes 10 to 17.
        std::string word = wordText(rig.format.createBitArray(state, c.kind)).substr(12);
        EXPECT_EQ(std::string({word[1], word[3], word[5], word[7]}), c.efgh);
    }
}

TEST(MotorolaFormatTest, SpeedValuesAndTheFunctionTrit) {
    struct Case {
        const char* what;
        Gld state;
        const char* decoded;
    };
    const Case cases[] = {
        {"M3 step 1, F0 off", loco("M3", 1, 1), "MM loco a=1 f0=0 v=2 efgh=0101"},
        {"M3 step 1, F0 on", loco("M3", 1, 1, DIRECTION_FORWARDS, 0x01), "MM loco a=1 f0=1 v=2 efgh=0101"},
        {"M3 step 2, F0 on", loco("M3", 1, 2, DIRECTION_FORWARDS, 0x01),
         "MM loco a=1 f0=1 half v=2 efgh=0101"},
        {"M3 step 2, F0 off", loco("M3", 1, 2), "MM loco a=1 f0=0 half v=2 efgh=0101"},
        {"M3 step 27", loco("M3", 1, 27), "MM loco a=1 f0=0 v=15 efgh=0100"},
        {"M3 step 28", loco("M3", 1, 28), "MM loco a=1 f0=0 half v=15 efgh=0100"},
        {"M2 step 14", loco("M2", 1, 14), "MM loco a=1 f0=0 v=15 efgh=0100"},
        {"M1 step 14, data as trits", loco("M1", 1, 14), "MM loco a=1 f0=0 v=15 efgh=1111"},
        {"emergency stop at step 14", withEmergencyStop(loco("M2", 1, 14)), "MM loco a=1 f0=0 v=0 efgh=0101"},
        {"emergency stop beats the toggle", withEmergencyStop(withToggle(loco("M3", 1, 2))),
         "MM loco a=1 f0=0 v=0 efgh=0101"},
        {"M1 toggle", withToggle(loco("M1", 1, 9)), "MM loco a=1 f0=0 v=1 efgh=1000"},
        {"M3 toggle has no half step", withToggle(loco("M3", 1, 2, DIRECTION_FORWARDS, 0x01)),
         "MM loco a=1 f0=1 v=1 efgh=0101"},
    };
    Rig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Gld state = c.state;
        EXPECT_EQ(decoded(rig.format.createFiFoElement(state, 0)), c.decoded);
    }
}

TEST(MotorolaFormatTest, M5HalfStepsAreTheNeighbouringStepThenTheBaseStep) {
    struct Case {
        uint32_t step;
        std::vector<uint32_t> speedValues;
        uint32_t stepAfter;
    };
    const Case cases[] = {
        {5, {3, 3, 4, 4}, 3},
        {6, {5, 5, 4, 4}, 3},
        {1, {0, 0, 2, 2}, 1},
        {27, {14, 14, 15, 15}, 14},
    };
    Rig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        Gld state = loco("M5", 9, c.step);
        unsigned char count = 0;
        std::vector<FifoElement> list =
            filled(rig.format.createFiFoElements(state, vorn::Pointer<Gld>(), count), count);
        ASSERT_GE(list.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            velmora::MotorolaWord read = velmora::decodeMotorolaWord(trackStream(list[i].bitStream));
            EXPECT_EQ(read.speed, c.speedValues[i]) << i;
        }
        // The request's state now holds the base step.
        EXPECT_EQ(state.getSpeed(), c.stepAfter);
    }
}

std::vector<std::string> decodedAll(const std::vector<FifoElement>& list) {
    std::vector<std::string> texts;
    for (const FifoElement& element : list)
        texts.push_back(decoded(element));
    return texts;
}

TEST(MotorolaFormatTest, ElementsOfANewOrChangedState) {
    Rig rig;
    unsigned char count = 0;
    const std::string dir = "MM loco a=3 f0=0 v=6 efgh=0101";
    const std::string f1 = "MM loco a=3 f0=0 v=6 efgh=1100";
    const std::string f2 = "MM loco a=3 f0=0 v=6 efgh=0010";
    const std::string f3 = "MM loco a=3 f0=0 v=6 efgh=1010";
    const std::string f4 = "MM loco a=3 f0=0 v=6 efgh=1110";
    const std::string mfd = "MM func a=3 f1=0 f2=0 f3=0 f4=0";
    const std::string toggle = "MM loco a=3 f0=0 v=1 efgh=1000";

    Gld fresh = loco("M2", 3, 5);
    std::vector<FifoElement> list =
        filled(rig.format.createFiFoElements(fresh, vorn::Pointer<Gld>(), count), count);
    EXPECT_EQ(decodedAll(list), (std::vector<std::string>{dir, dir, f1, f1, f2, f2, f3, f3, f4, f4, mfd}));
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(list[i].functionIndex, i / 2) << i;

    Gld toggled = withToggle(loco("M2", 3, 5));
    list = filled(rig.format.createFiFoElements(toggled, vorn::Pointer<Gld>(), count), count);
    ASSERT_EQ(list.size(), 13u);
    EXPECT_EQ(decoded(list[0]), toggle);
    EXPECT_EQ(decoded(list[1]), toggle);

    vorn::Pointer<Gld> previous = vorn::DynamicPointer<Gld>(new Gld(loco("M2", 3, 5)));
    Gld same = loco("M2", 3, 5);
    rig.format.createFiFoElements(same, previous, count);
    EXPECT_EQ(count, 0);

    Gld turned = loco("M2", 3, 5, DIRECTION_REARWARDS);
    list = filled(rig.format.createFiFoElements(turned, previous, count), count);
    EXPECT_EQ(decodedAll(list), (std::vector<std::string>{toggle, toggle, "MM loco a=3 f0=0 v=6 efgh=1011",
                                                          "MM loco a=3 f0=0 v=6 efgh=1011"}));

    Gld lit = loco("M2", 3, 5, DIRECTION_FORWARDS, 0x01);
    list = filled(rig.format.createFiFoElements(lit, previous, count), count);
    EXPECT_EQ(decodedAll(list),
              (std::vector<std::string>{"MM loco a=3 f0=1 v=6 efgh=0101", "MM loco a=3 f0=1 v=6 efgh=0101"}));

    Gld f3On = loco("M2", 3, 5, DIRECTION_FORWARDS, 0x08);
    list = filled(rig.format.createFiFoElements(f3On, previous, count), count);
    EXPECT_EQ(decodedAll(list),
              (std::vector<std::string>{"MM loco a=3 f0=0 v=6 efgh=0111", "MM loco a=3 f0=0 v=6 efgh=0111",
                                        "MM func a=3 f1=0 f2=0 f3=1 f4=0"}));
}

TEST(MotorolaFormatTest, EmergencyStopAtAnUnchangedStepIsSentAtOnce) {
    Rig rig;
    unsigned char count = 0;
    vorn::Pointer<Gld> running = vorn::DynamicPointer<Gld>(new Gld(loco("M2", 3, 5)));
    Gld stopped = withEmergencyStop(loco("M2", 3, 5));
    std::vector<FifoElement> list = filled(rig.format.createFiFoElements(stopped, running, count), count);
    EXPECT_EQ(decodedAll(list),
              (std::vector<std::string>{"MM loco a=3 f0=0 v=0 efgh=0101", "MM loco a=3 f0=0 v=0 efgh=0101"}));

    // Released at the same step: the locomotive drives on at once.
    vorn::Pointer<Gld> stoppedBefore =
        vorn::DynamicPointer<Gld>(new Gld(withEmergencyStop(loco("M2", 3, 5))));
    Gld released = loco("M2", 3, 5);
    list = filled(rig.format.createFiFoElements(released, stoppedBefore, count), count);
    EXPECT_EQ(decodedAll(list),
              (std::vector<std::string>{"MM loco a=3 f0=0 v=6 efgh=0101", "MM loco a=3 f0=0 v=6 efgh=0101"}));
}

TEST(MotorolaFormatTest, Dip1DropsTheToggleAndTheFunctionDecoder) {
    Rig rig(motorola("<Dip1>1</Dip1>"));
    unsigned char count = 0;
    Gld fresh = withToggle(loco("M2", 3, 5));
    rig.format.createFiFoElements(fresh, vorn::Pointer<Gld>(), count);
    EXPECT_EQ(count, 10);

    vorn::Pointer<Gld> previous = vorn::DynamicPointer<Gld>(new Gld(loco("M2", 3, 5)));
    Gld changed = loco("M2", 3, 5, DIRECTION_REARWARDS, 0x02);
    std::vector<FifoElement> list = filled(rig.format.createFiFoElements(changed, previous, count), count);
    EXPECT_EQ(decodedAll(list),
              (std::vector<std::string>{"MM loco a=3 f0=0 v=6 efgh=1011", "MM loco a=3 f0=0 v=6 efgh=1011",
                                        "MM loco a=3 f0=0 v=6 efgh=1101", "MM loco a=3 f0=0 v=6 efgh=1101"}));
}

TEST(MotorolaFormatTest, WithoutDip2EveryLocomotiveIsDrivenAsM1) {
    Rig rig(motorola("<Dip2>0</Dip2>"));
    Gld state = loco("M4", 100, 3, DIRECTION_REARWARDS, 0x03);
    unsigned char count = 0;
    std::vector<FifoElement> list =
        filled(rig.format.createFiFoElements(state, vorn::Pointer<Gld>(), count), count);
    EXPECT_EQ(state.getProtocol()->getId(), "M1");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(request(list[0]), "12 03 02 12 72 C3");
    EXPECT_EQ(decoded(list[0]), "MM loco a=100 f0=1 v=4 efgh=0010");
    EXPECT_EQ(decoded(list[2]), "MM func a=100 f1=1 f2=0 f3=0 f4=0");

    Gld refreshed = loco("M3", 100, 3);
    list = filled(rig.format.handleRefresh(refreshed, count, 2), count);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(velmora::decodeMotorolaWord(trackStream(list[0].bitStream)).dataTrits);
}

TEST(MotorolaFormatTest, RefreshRotation) {
    struct Case {
        const char* what;
        std::string settings;
        Gld state;
        uint32_t counter;
        std::vector<std::string> words;
    };
    const std::string mfdRefresh = motorola("<MfdRefresh>1</MfdRefresh>");
    const std::string dir = "MM loco a=3 f0=0 v=6 efgh=0101";
    const Case cases[] = {
        {"counter 0", "", loco("M2", 3, 5), 0, {dir, "MM loco a=3 f0=0 v=6 efgh=1100"}},
        {"counter 3", "", loco("M2", 3, 5), 3, {dir, "MM loco a=3 f0=0 v=6 efgh=1110"}},
        {"counter 4", "", loco("M2", 3, 5), 4, {dir, "MM loco a=3 f0=0 v=6 efgh=1100"}},
        {"counter 3, MfdRefresh", mfdRefresh, loco("M2", 3, 5), 3, {dir, "MM loco a=3 f0=0 v=6 efgh=1110"}},
        {"counter 4, MfdRefresh", mfdRefresh, loco("M2", 3, 5), 4, {dir, "MM func a=3 f1=0 f2=0 f3=0 f4=0"}},
        {"counter 5, MfdRefresh", mfdRefresh, loco("M2", 3, 5), 5, {dir, "MM loco a=3 f0=0 v=6 efgh=1100"}},
        {"M2 address 0, MfdRefresh",
         mfdRefresh,
         loco("M2", 0, 0),
         4,
         {"MM loco a=0 f0=0 v=0 efgh=0101", "MM loco a=0 f0=0 v=0 efgh=1100"}},
        {"idle, MfdRefresh", mfdRefresh, idle(), 4, {"MM loco a=0 f0=0 v=0 efgh=0000"}},
        {"M1", "", loco("M1", 3, 5), 4, {"MM loco a=3 f0=0 v=6 efgh=0110"}},
        {"M1, MfdRefresh",
         mfdRefresh,
         loco("M1", 3, 5, DIRECTION_FORWARDS, 0x04),
         2,
         {"MM loco a=3 f0=0 v=6 efgh=0110", "MM func a=3 f1=0 f2=1 f3=0 f4=0"}},
        {"M1, MfdRefresh and Dip1",
         motorola("<Dip1>1</Dip1><MfdRefresh>1</MfdRefresh>"),
         loco("M1", 3, 5),
         2,
         {"MM loco a=3 f0=0 v=6 efgh=0110"}},
        {"M5 sends its base step", "", loco("M5", 3, 9), 1, {dir, "MM loco a=3 f0=0 v=6 efgh=0010"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.settings);
        Gld state = c.state;
        unsigned char count = 0;
        std::vector<FifoElement> list = filled(rig.format.handleRefresh(state, count, c.counter), count);
        EXPECT_EQ(decodedAll(list), c.words);
    }
}

TEST(MotorolaFormatTest, FactoryMakesTheMotorolaFormatWithTheServiceSettings) {
    auto bus = vorn::DynamicPointer<signaltest::RecordingBus>(new signaltest::RecordingBus());
    vorn::Pointer<ConfigProtocols> config = signaltest::protocols(motorola("<Dip3>1</Dip3>"));
    SignalManager manager(config, bus);
    vorn::Pointer<DigitalFormat> format = DigitalFormat::createDigitalFormat(manager, config, MOTOROLA);
    EXPECT_NE(dynamic_cast<MotorolaFormat*>(~format), nullptr);

    // The manager's own format reads the same settings: the idle word carries the Dip3 bit.
    manager.setPower(true);
    std::vector<Bytes> requests = bus->take();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(hex(Bytes(requests[1].begin(), requests[1].begin() + 5)), "12 03 22 12 AA");
}

// The signal FIFO lets a newer state take the place of a waiting one; what is not a state must stay.
TEST(MotorolaFormatTest, NewerSpeedWordsNeverTakeThePlaceOfAToggleOrTheFunctionDecoderWord) {
    Rig rig;
    rig.manager.setPower(true);
    rig.bus->take();
    Gld fresh = loco("M2", 3, 5);
    rig.manager.setGl(fresh);
    Gld turned = loco("M2", 3, 5, DIRECTION_REARWARDS);
    rig.manager.setGl(turned);
    Gld faster = loco("M2", 3, 7, DIRECTION_REARWARDS);
    rig.manager.setGl(faster);
    while (rig.manager.getFifoSize() > 0)
        rig.bus->bufferEmpty(3);
    const std::string dir = "MM loco a=3 f0=0 v=8 efgh=1010";
    const std::string toggle = "MM loco a=3 f0=0 v=1 efgh=1000";
    EXPECT_EQ(track(*rig.bus),
              (std::vector<std::string>{dir, dir, "MM loco a=3 f0=0 v=6 efgh=1100",
                                        "MM loco a=3 f0=0 v=6 efgh=1100", "MM loco a=3 f0=0 v=6 efgh=0010",
                                        "MM loco a=3 f0=0 v=6 efgh=0010", "MM loco a=3 f0=0 v=6 efgh=1010",
                                        "MM loco a=3 f0=0 v=6 efgh=1010", "MM loco a=3 f0=0 v=6 efgh=1110",
                                        "MM loco a=3 f0=0 v=6 efgh=1110", "MM func a=3 f1=0 f2=0 f3=0 f4=0",
                                        toggle, toggle}));
}

// Steps: "3R" and "3F" turn M2 locomotive 3 (speed 5) rearwards or forwards, "pop" lets the station
// take one stream. What reaches the track, the stream taken on the way first, then what waits.
TEST(MotorolaFormatTest, TogglesOfDirectionChangesThatWaitTogetherCancel) {
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        std::vector<std::string> track;
    };
    auto toggle = [](char a) { return std::string("MM loco a=") + a + " f0=0 v=1 efgh=1000"; };
    auto forwards = [](char a) { return std::string("MM loco a=") + a + " f0=0 v=6 efgh=0101"; };
    auto rearwards = [](char a) { return std::string("MM loco a=") + a + " f0=0 v=6 efgh=1011"; };
    const Case cases[] = {
        {"one change: its toggle pair, then the new direction",
         {"3R"},
         {toggle('3'), toggle('3'), rearwards('3'), rearwards('3')}},
        {"turned and turned back: no toggle, the last direction",
         {"3R", "3F"},
         {forwards('3'), forwards('3')}},
        {"turned three times: the newest state in the place of the first, then one toggle",
         {"3R", "3F", "3R"},
         {rearwards('3'), rearwards('3'), toggle('3'), toggle('3')}},
        {"a started toggle goes out whole; the next change's toggle waits behind the new state",
         {"3R", "pop", "3F"},
         {toggle('3'), toggle('3'), forwards('3'), forwards('3'), toggle('3'), toggle('3')}},
        {"a started toggle stays while the two after it cancel",
         {"3R", "pop", "3F", "3R"},
         {toggle('3'), toggle('3'), rearwards('3'), rearwards('3')}},
        {"another locomotive's toggle stays in its place",
         {"3R", "4R", "3F"},
         {forwards('3'), forwards('3'), toggle('4'), toggle('4'), rearwards('4'), rearwards('4')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.manager.setPower(true);
        for (uint32_t address : {3u, 4u}) {
            Gld driven = loco("M2", address, 5);
            rig.manager.setGl(driven);
        }
        while (rig.manager.getFifoSize() > 0)
            rig.bus->bufferEmpty(3);
        rig.bus->take();
        for (const std::string& step : c.steps) {
            if (step == "pop") {
                rig.bus->bufferEmpty(3);
                continue;
            }
            Gld turned = loco("M2", static_cast<uint32_t>(step[0] - '0'), 5,
                              step[1] == 'R' ? DIRECTION_REARWARDS : DIRECTION_FORWARDS);
            rig.manager.setGl(turned);
        }
        while (rig.manager.getFifoSize() > 0)
            rig.bus->bufferEmpty(3);
        EXPECT_EQ(track(*rig.bus), c.track);
    }
}

TEST(MotorolaFormatTest, AnAccessoryWordGoesOutTwiceWithOnePacketBetween) {
    Rig rig;
    rig.manager.setPower(true);
    rig.bus->take();
    Gad command = accessory(5, 3, 1);
    rig.manager.setGa(command);
    rig.bus->bufferEmpty(1);
    const std::string word = "MM acc module=5 port=3 on";
    EXPECT_EQ(track(*rig.bus), (std::vector<std::string>{word, "MM loco a=0 f0=0 v=0 efgh=0000", word}));
}

// Records the programming waits in place of sleeping them, with what reached the station before each.
struct ProgrammingRig : Rig {
    ProgrammingRig() {
        manager.setWaitFunction([this](uint32_t milliseconds) {
            record();
            if (drainAtWaits) {
                for (const std::string& word : drain())
                    events.push_back("queued " + word);
            }
            events.push_back("wait " + std::to_string(milliseconds));
            if (peekAtWaits) events.push_back("refresh " + refreshWord());
        });
    }

    void record() {
        for (const std::string& line : track(*bus))
            events.push_back(line);
    }

    // The words waiting in the FIFO, sent now.
    std::vector<std::string> drain() {
        record();
        while (manager.getFifoSize() > 0)
            bus->bufferEmpty(3);
        return track(*bus);
    }

    // The direction word of the state the refresh cycle sends next; what waited before is dropped.
    std::string refreshWord() {
        drain();
        bus->bufferEmpty(3);
        std::vector<std::string> sent = track(*bus);
        return sent.empty() ? "nothing" : sent.front();
    }

    std::vector<std::string> takeEvents() {
        record();
        std::vector<std::string> taken;
        taken.swap(events);
        return taken;
    }

    std::vector<std::string> events;
    bool drainAtWaits = false;
    bool peekAtWaits = false;
};

const std::string POWER_ON_TEXT = "04 02 01 00";
const std::string POWER_OFF_TEXT = "04 02 00 00";

TEST(MotorolaFormatTest, StandardActivationTogglesAsPowerComesOn) {
    const std::string toggle = "MM loco a=5 f0=0 v=1 efgh=0101";
    for (bool powered : {true, false}) {
        SCOPED_TRACE(powered ? "power on" : "power off");
        ProgrammingRig rig;
        Gld driven = loco("M2", 7, 3);
        rig.manager.setGl(driven);
        if (powered) {
            rig.manager.setPower(true);
            // Nothing of locomotive 7 waits any more: the power-on stream comes from the cycle.
            rig.drain();
        }
        rig.takeEvents();

        rig.format.startProgramMode(5, MotorolaFormat::PROGRAM_MODE_STANDARD);
        std::vector<std::string> expected = {toggle, POWER_ON_TEXT, "wait 1000"};
        if (powered) expected.insert(expected.begin(), {POWER_OFF_TEXT, "wait 1000"});
        EXPECT_EQ(rig.takeEvents(), expected);
        EXPECT_TRUE(rig.manager.isPower());
        // The toggle is over; locomotive 7 left the cycle with the programming start.
        EXPECT_EQ(rig.refreshWord(), "MM loco a=5 f0=0 v=0 efgh=0101");
        EXPECT_EQ(rig.refreshWord(), "MM loco a=5 f0=0 v=0 efgh=0101");
    }
}

TEST(MotorolaFormatTest, LongToggleActivationHoldsTheToggleForEightSeconds) {
    ProgrammingRig rig;
    rig.manager.setPower(true);
    rig.bus->take();
    rig.peekAtWaits = true;
    rig.format.startProgramMode(5, MotorolaFormat::PROGRAM_MODE_LONG_TOGGLE);
    EXPECT_EQ(rig.takeEvents(),
              (std::vector<std::string>{POWER_OFF_TEXT, "MM loco a=0 f0=0 v=0 efgh=0000", POWER_ON_TEXT,
                                        "wait 1000", "refresh MM loco a=0 f0=0 v=0 efgh=0000", "wait 1000",
                                        "refresh MM loco a=5 f0=1 v=0 efgh=0101", "wait 8000",
                                        "refresh MM loco a=5 f0=1 v=1 efgh=0101"}));
    EXPECT_TRUE(rig.manager.isPower());
    EXPECT_EQ(rig.refreshWord(), "MM loco a=5 f0=1 v=0 efgh=0101");
}

TEST(MotorolaFormatTest, RegisterWriteTogglesTheRegisterThenTheValue) {
    ProgrammingRig rig;
    rig.manager.setPower(true);
    rig.bus->take();
    rig.drainAtWaits = true;
    rig.format.writeCvRegister(5, 0);
    std::vector<std::string> togglesAndWaits;
    for (const std::string& event : rig.takeEvents()) {
        if (event.find("wait") == 0 || event.find("v=1 efgh=1000") != std::string::npos) {
            togglesAndWaits.push_back(event);
        }
    }
    // The value 0 goes out as address 80: four 0 trits.
    const std::string register5 = "queued MM loco a=5 f0=0 v=1 efgh=1000";
    const std::string value0 = "queued MM loco a=80 f0=0 v=1 efgh=1000";
    EXPECT_EQ(togglesAndWaits,
              (std::vector<std::string>{"wait 500", register5, register5, "wait 500", "wait 500", "wait 500",
                                        value0, value0, "wait 500", "wait 2000"}));
}

// The register write toggles the same address twice when register and value are equal. While the
// station takes nothing, a direction toggle of that address waits before them; every one goes out.
TEST(MotorolaFormatTest, ProgrammingTogglesNeitherCancelNorAreCancelled) {
    ProgrammingRig rig;
    rig.manager.setPower(true);
    Gld driven = loco("M2", 5, 5, DIRECTION_REARWARDS);
    rig.manager.setGl(driven);
    rig.drain();
    Gld turned = loco("M2", 5, 5);
    rig.manager.setGl(turned);
    rig.format.writeCvRegister(5, 5);
    const std::string toggle = "MM loco a=5 f0=0 v=1 efgh=1000";
    // The programming state at speed 0 took the place of the turned locomotive's words.
    const std::string stopped = "MM loco a=5 f0=0 v=0 efgh=0101";
    EXPECT_EQ(rig.drain(),
              (std::vector<std::string>{toggle, toggle, stopped, stopped, toggle, toggle, toggle, toggle}));
}

TEST(MotorolaFormatTest, EndOfProgrammingSwitchesPowerOffAndWaits) {
    for (bool powered : {true, false}) {
        SCOPED_TRACE(powered ? "power on" : "power off");
        ProgrammingRig rig;
        if (powered) rig.manager.setPower(true);
        rig.bus->take();
        rig.format.endProgramMode();
        std::vector<std::string> expected = {"wait 1000"};
        if (powered) expected.insert(expected.begin(), POWER_OFF_TEXT);
        EXPECT_EQ(rig.takeEvents(), expected);
        EXPECT_FALSE(rig.manager.isPower());
    }
}

TEST(MotorolaFormatTest, AnUnknownProgrammingModeDoesNothing) {
    for (uint32_t mode : {0u, 3u}) {
        SCOPED_TRACE(mode);
        ProgrammingRig rig;
        Gld driven = loco("M2", 7, 3);
        rig.manager.setGl(driven);
        rig.manager.setPower(true);
        rig.bus->take();
        rig.format.startProgramMode(5, static_cast<SignalManager::ProgramModeEnum>(mode));
        EXPECT_TRUE(rig.takeEvents().empty());
        EXPECT_TRUE(rig.manager.isPower());
        EXPECT_EQ(rig.refreshWord(), "MM loco a=7 f0=0 v=4 efgh=0101");
    }
}

} // namespace

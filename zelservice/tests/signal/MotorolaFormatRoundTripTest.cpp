/*
 * Drives the Motorola format with random settings, protocols and locomotive states, and reads
 * every generated word back through the simulator's Motorola decoder. Settings become the
 * configuration XML for a rig, and Rigs keeps one rig per combination, building each of the 64 at
 * most once. For each state the test predicts the number of words, then checks flags, address,
 * step, direction, F0 to F4 and the extra function decoder word. It also checks that a refresh
 * sends only words from that set. A second loop checks single accessory commands.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/MotorolaFormatTestSupport.h"

namespace {

using namespace motorolatest;

struct Settings {
    bool dip1, dip2, dip3, mfdRefresh, reverseSwitch, shortData;

    // ShortRefresh stays outside the motorola() wrapper; the other five flags go inside it.
    std::string xml() const {
        auto flag = [](const char* name, bool on) {
            return std::string("<") + name + ">" + (on ? "1" : "0") + "</" + name + ">";
        };
        return std::string("<ShortRefresh>") + (shortData ? "1" : "0") + "</ShortRefresh>" +
               motorola(flag("Dip1", dip1) + flag("Dip2", dip2) + flag("Dip3", dip3) +
                        flag("MfdRefresh", mfdRefresh) + flag("ReverseSwitch", reverseSwitch));
    }
};

// One rig per combination of settings, made when first needed.
class Rigs {
public:
    Rig& of(const Settings& s) {
        // Each flag takes one of bits 0 to 5, so every combination gets its own key from 0 to 63;
        // shifts bind tighter than the ors.
        int key =
            s.dip1 | s.dip2 << 1 | s.dip3 << 2 | s.mfdRefresh << 3 | s.reverseSwitch << 4 | s.shortData << 5;
        std::unique_ptr<Rig>& rig = rigs[key];
        // Rigs are built on first use and owned by the map, so the returned reference stays valid
        // while Rigs lives.
        if (!rig) rig.reset(new Rig(s.xml()));
        return *rig;
    }

private:
    std::map<int, std::unique_ptr<Rig>> rigs;
};

velmora::MotorolaWord read(const FifoElement& element) {
    return velmora::decodeMotorolaWord(trackStream(element.bitStream));
}

// Speed values 0 and 1 both give step 0, and a value of 5 gives step 4.
uint32_t stepOf(const velmora::MotorolaWord& word) {
    return word.speed == 0 ? 0 : word.speed - 1;
}

// What an M2 decoder reads from the extension bits of a function word: the function and its state.
// 1010 and 0101 stand in where the usual pattern would repeat the speed bits.
void readFunctionWord(const velmora::MotorolaWord& word, unsigned char kind, bool& on) {
    if (word.efgh == "1010" || word.efgh == "0101") {
        on = word.efgh == "0101";
        return;
    }
    // kind picks one of these four patterns, so it must be 1 to 4; the fourth efgh bit holds the
    // function's state.
    static const char* const names[] = {"110", "001", "011", "111"};
    EXPECT_EQ(word.efgh.substr(0, 3), names[kind - 1]) << "function " << int(kind);
    on = word.efgh[3] == '1';
}

void expectFlags(const FifoElement& element, const velmora::MotorolaWord& word, const Settings& s) {
    // Locomotive words must have low nibble 0x02, with 0x20 set by Dip3 and 0x40 by ShortRefresh;
    // every other word must have exactly 0x03 plus the ShortRefresh bit.
    uint8_t flags = element.bitStream.flags;
    uint8_t shortData = s.shortData ? 0x40 : 0;
    if (word.kind == velmora::MotorolaWord::LOCO) {
        EXPECT_EQ(flags & 0x0F, 0x02);
        EXPECT_FALSE(word.zeroCountMismatch);
        EXPECT_EQ(flags & 0x60, (s.dip3 ? 0x20 : 0) | shortData);
    } else {
        EXPECT_EQ(flags, 0x03 | shortData);
    }
}

TEST(MotorolaFormatRoundTripTest, EveryStateAndAccessoryCommandComesBackFromTheDecoder) {
    std::mt19937 random(20261213);
    auto pick = [&random](uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    Rigs rigs;
    const char* const protocols[] = {"M1", "M2", "M3", "M4", "M5"};

    for (int round = 0; round < 3000; ++round) {
        Settings s{pick(0, 1) == 1, pick(0, 1) == 1, pick(0, 1) == 1,
                   pick(0, 1) == 1, pick(0, 1) == 1, pick(0, 1) == 1};
        std::string id = protocols[pick(0, 4)];
        LocoProtocol protocol(id);
        // Without Dip2 the station takes no protocol above M1, so only M1's 14 steps reach the format.
        uint32_t maxStep = s.dip2 ? protocol.getMaxSpeedStep() : 14;
        uint32_t address = pick(0, 255);
        uint32_t step = pick(0, maxStep);
        LocoDirection direction = pick(0, 1) == 1 ? DIRECTION_REARWARDS : DIRECTION_FORWARDS;
        // Bit 0 is F0, and bits 1 to 4 are F1 to F4.
        uint32_t functionStates = pick(0, 31);
        Gld original = loco(id, address, step, direction, functionStates);
        SCOPED_TRACE(s.xml() + " " + id + " address " + std::to_string(address) + " step " +
                     std::to_string(step) + (direction == DIRECTION_REARWARDS ? " rearwards" : " forwards") +
                     " functions " + std::to_string(functionStates));

        Rig& rig = rigs.of(s);
        Gld state = original;
        unsigned char count = 0;
        std::vector<FifoElement> list =
            filled(rig.format.createFiFoElements(state, vorn::Pointer<Gld>(), count), count);
        // Without Dip2 every protocol is sent as version 1.
        unsigned int version = s.dip2 ? protocol.getVersion() : 1;
        size_t speedWords = version == 5 ? 4 : 2;
        // For example, M2 with Dip2 on and Dip1 off gives 2 speed words, 8 function words (two
        // copies each of F1 to F4) and 1 function decoder word, 11 in all.
        size_t expected = speedWords + (version >= 2 ? 8 : 0) + (s.dip1 ? 0 : 1);
        ASSERT_EQ(list.size(), expected);

        std::vector<velmora::MotorolaWord> words;
        for (const FifoElement& element : list) {
            words.push_back(read(element));
            expectFlags(element, words.back(), s);
            EXPECT_EQ(words.back().address, address);
        }

        // Speed, direction and F0 from the speed words.
        uint32_t readStep = 0;
        // Version 5 sends two words with a neighbouring step and two with the base step. Base 5
        // with neighbour 6 reads as step 9; base 5 with neighbour 4 reads as step 10.
        if (version == 5) {
            uint32_t neighbour = stepOf(words[0]);
            uint32_t base = stepOf(words[2]);
            EXPECT_EQ(stepOf(words[1]), neighbour);
            EXPECT_EQ(stepOf(words[3]), base);
            ASSERT_TRUE(neighbour + 1 == base || neighbour == base + 1) << neighbour << " " << base;
            readStep = neighbour + 1 == base ? 2 * base - 1 : 2 * base;
        } else if (version == 3) {
            // With speed 4 and the half step set, 2 * 3 + 1 - 1 gives step 6; without the half
            // step it gives 5.
            readStep = words[0].speed == 0 ? 0 : 2 * (words[0].speed - 1) + (words[0].halfStep ? 1 : 0) - 1;
        } else {
            readStep = stepOf(words[0]);
        }
        EXPECT_EQ(readStep, step);
        for (size_t i = 0; i < speedWords; ++i) {
            EXPECT_EQ(words[i].kind, velmora::MotorolaWord::LOCO);
            EXPECT_EQ(words[i].f0, (functionStates & 1) != 0) << i;
            // Only version 1 words use data trits.
            EXPECT_EQ(words[i].dataTrits, version == 1) << i;
            if (version >= 2) {
                // From version 2 on, the first extension bit carries the direction.
                EXPECT_EQ(words[i].efgh[0] == '1', direction == DIRECTION_REARWARDS) << i;
            }
        }

        // F1 to F4 from the function words, which carry the speed value of the last speed words.
        size_t next = speedWords;
        if (version >= 2) {
            for (unsigned char kind = 1; kind <= 4; ++kind) {
                for (int copy = 0; copy < 2; ++copy, ++next) {
                    EXPECT_EQ(list[next].functionIndex, kind);
                    // Every function word repeats the speed of the last speed word.
                    EXPECT_EQ(words[next].speed, words[speedWords - 1].speed);
                    // Never mistaken for an M1 word by an M1 decoder at the same address.
                    EXPECT_FALSE(words[next].dataTrits);
                    bool on = false;
                    readFunctionWord(words[next], kind, on);
                    EXPECT_EQ(on, (functionStates >> kind & 1) != 0) << "F" << int(kind);
                }
            }
        }
        // Without Dip1 a function decoder word follows, with F1 to F4 in functions[0] to
        // functions[3].
        if (!s.dip1) {
            ASSERT_EQ(words[next].kind, velmora::MotorolaWord::FUNCTION_DECODER);
            for (unsigned i = 0; i < 4; ++i) {
                EXPECT_EQ(words[next].functions[i], (functionStates >> (i + 1) & 1) != 0) << "F" << i + 1;
            }
        }

        // A refresh of the same state sends words of the change, once.
        Gld refreshed = original;
        std::vector<FifoElement> refresh =
            filled(rig.format.handleRefresh(refreshed, count, pick(0, 1000)), count);
        ASSERT_FALSE(refresh.empty());
        std::vector<std::string> changeTexts;
        for (const FifoElement& element : list)
            changeTexts.push_back(decoded(element));
        // The refresh starts with the last speed word of the change.
        EXPECT_EQ(decoded(refresh[0]), changeTexts[speedWords - 1]);
        for (const FifoElement& element : refresh) {
            velmora::MotorolaWord word = read(element);
            expectFlags(element, word, s);
            // Words are compared by their decoded text, and each one must match a word of the
            // change.
            EXPECT_NE(std::find(changeTexts.begin(), changeTexts.end(), decoded(element)), changeTexts.end())
                << decoded(element);
        }
    }

    for (int round = 0; round < 1000; ++round) {
        // Accessory rounds keep Dip1 and MfdRefresh off and Dip2 on; the other three flags vary.
        Settings s{false, true, pick(0, 1) == 1, false, pick(0, 1) == 1, pick(0, 1) == 1};
        uint32_t module = pick(1, 80);
        unsigned char port = static_cast<unsigned char>(pick(0, 7));
        unsigned char action = static_cast<unsigned char>(pick(0, 1));
        SCOPED_TRACE(s.xml() + " module " + std::to_string(module) + " port " + std::to_string(port) +
                     " action " + std::to_string(action));
        Gad command = accessory(module, port, action);
        unsigned char count = 0;
        std::vector<FifoElement> list = filled(rigs.of(s).format.createFiFoElements(command, count), count);
        ASSERT_EQ(list.size(), 1u);
        velmora::MotorolaWord word = read(list[0]);
        expectFlags(list[0], word, s);
        EXPECT_EQ(word.kind, velmora::MotorolaWord::ACCESSORY);
        EXPECT_EQ(word.address, module);
        // ReverseSwitch swaps the two ports of each pair by flipping the lowest bit, so port 4
        // becomes 5.
        EXPECT_EQ(word.port, s.reverseSwitch ? port ^ 1u : port);
        EXPECT_EQ(word.on, action == 1);
    }
}

} // namespace

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vorn/core/Exception.h"
#include "vorn/core/Pointer.h"
#include "zelservice/signal/FifoElement.h"
#include "zelservice/signal/SignalFifo.h"

namespace {

// Elements are told apart by their address.
FifoElement element(uint32_t address, uint8_t repeatCount = 0) {
    FifoElement e;
    e.address = address;
    e.repeatCount = repeatCount;
    return e;
}

// A locomotive's state packet; value tells the states apart.
FifoElement state(uint32_t address, uint8_t value, ProtocolType type = MOTOROLA, uint8_t functionIndex = 0,
                  uint8_t packetKind = 0) {
    FifoElement e;
    e.address = address;
    e.protocolType = type;
    e.functionIndex = functionIndex;
    e.packetKind = packetKind;
    e.replaceable = true;
    e.bitStream.bits[0] = value;
    return e;
}

// An accessory command's packet for an output of a module, sent twice as the formats build it.
FifoElement switching(uint32_t module, uint8_t port, bool on, ProtocolType type = MOTOROLA) {
    FifoElement e;
    e.address = module;
    e.protocolType = type;
    e.repeatCount = 1;
    e.accessory = true;
    e.accessoryPort = port;
    e.accessoryOn = on;
    return e;
}

// A word of a toggle impulse; impulse tells the impulses apart.
FifoElement toggle(uint32_t address, char impulse, FifoElement::Toggle kind = FifoElement::DIRECTION_TOGGLE) {
    FifoElement e;
    e.address = address;
    e.toggle = kind;
    e.bitStream.bits[0] = static_cast<uint8_t>(impulse);
    return e;
}

std::string name(const FifoElement& e) {
    std::string text = std::to_string(e.address);
    if (e.toggle != FifoElement::NO_TOGGLE) {
        return (e.toggle == FifoElement::PROGRAMMING_TOGGLE ? "P" : "T") + text +
               static_cast<char>(e.bitStream.bits[0]);
    }
    if (e.replaceable) text += ":" + std::to_string(e.bitStream.bits[0]);
    if (e.accessory) {
        text = (e.protocolType == DCC ? "D" : "") + text + "." + std::to_string(e.accessoryPort) +
               (e.accessoryOn ? "+" : "-");
    }
    return text;
}

std::vector<std::string> drain(SignalFifo& fifo) {
    std::vector<std::string> sent;
    FifoElement e;
    while (fifo.pop(e)) {
        sent.push_back(name(e));
    }
    return sent;
}

vorn::Pointer<FifoElement> array(const std::vector<FifoElement>& elements) {
    int32_t n = static_cast<int32_t>(elements.size());
    vorn::Pointer<FifoElement> all = vorn::DynamicPointer<FifoElement>(new FifoElement[n], n);
    for (int32_t i = 0; i < n; ++i) {
        *all[i] = elements[static_cast<size_t>(i)];
    }
    return all;
}

bool pushCommand(SignalFifo& fifo, const FifoElement& packet, bool outputOn = false) {
    return fifo.pushAccessory(array({packet}), 1, outputOn);
}

// "+m.p" and "-m.p": a switch-on and a switch-off of output p of Motorola module m ("+Dm.p": DCC).
FifoElement switchingStep(const std::string& step) {
    const bool dcc = step[1] == 'D';
    const size_t dot = step.find('.');
    const uint32_t module = static_cast<uint32_t>(std::stoul(step.substr(dcc ? 2 : 1, dot)));
    const uint8_t port = static_cast<uint8_t>(std::stoul(step.substr(dot + 1)));
    return switching(module, port, step[0] == '+', dcc ? DCC : MOTOROLA);
}

// Everything due, the way the signal manager asks: a refresh packet (address 0) whenever nothing
// waits, until two of them in a row show that no repeat copy is due in either lane. The refresh packets
// are left out.
std::vector<std::string> drainWithRefresh(SignalFifo& fifo) {
    std::vector<std::string> sent;
    for (int refreshes = 0; refreshes < 2;) {
        if (fifo.isEmpty()) fifo.push(element(0));
        FifoElement e = fifo.pop();
        if (e.address == 0 && !e.accessory) {
            ++refreshes;
        } else {
            refreshes = 0;
            sent.push_back(name(e));
        }
    }
    return sent;
}

// A table's steps on a new FIFO: "pop" sends one packet, any other step is pushed by push. What is sent,
// the packets popped on the way first, then everything due.
struct StepCase {
    const char* what;
    std::vector<std::string> steps;
    std::vector<std::string> sent;
};

void runSteps(const StepCase& c, const std::function<void(SignalFifo&, const std::string&)>& push) {
    SCOPED_TRACE(c.what);
    SignalFifo fifo;
    std::vector<std::string> sent;
    for (const std::string& step : c.steps) {
        if (step == "pop") {
            sent.push_back(name(fifo.pop()));
        } else {
            push(fifo, step);
        }
    }
    for (const std::string& packet : drainWithRefresh(fifo)) {
        sent.push_back(packet);
    }
    EXPECT_EQ(sent, c.sent);
}

TEST(SignalFifoTest, RepeatCopiesComeBackInTheirLaneTwoPlacesLater) {
    SignalFifo fifo;
    fifo.push(element(1, 1)); // A
    fifo.push(element(2));    // B
    fifo.push(element(3));    // C
    fifo.push(element(4, 1)); // D
    fifo.push(element(5));    // E
    std::vector<uint32_t> sent;
    std::vector<int> counts;
    FifoElement e;
    while (fifo.pop(e)) {
        sent.push_back(e.address);
        counts.push_back(e.repeatCount);
    }
    EXPECT_EQ(sent, (std::vector<uint32_t>{1, 2, 1, 3, 4, 5, 4}));
    // The returned element keeps its count; the copy carries one less.
    EXPECT_EQ(counts, (std::vector<int>{1, 0, 0, 0, 1, 0, 0}));
}

TEST(SignalFifoTest, RepeatCountFiveIsSentSixTimesTwoPlacesApart) {
    SignalFifo fifo;
    fifo.push(element(99, 5));
    for (uint32_t i = 1; i <= 8; ++i) {
        fifo.push(element(i));
    }
    std::vector<size_t> places;
    FifoElement e;
    for (size_t place = 0; fifo.pop(e); ++place) {
        if (e.address == 99) places.push_back(place);
    }
    EXPECT_EQ(places, (std::vector<size_t>{0, 2, 4, 6, 8, 10}));
}

TEST(SignalFifoTest, EmptyWhileACopyIsDueAndTheCopyComesFirstInItsLane) {
    SignalFifo fifo;
    EXPECT_TRUE(fifo.isEmpty());
    FifoElement e;
    EXPECT_FALSE(fifo.pop(e));
    EXPECT_THROW(fifo.pop(), vorn::IndexOutOfBoundsException);

    fifo.push(element(1, 1));
    EXPECT_EQ(fifo.pop().address, 1u); // lane 0; its copy waits there
    EXPECT_TRUE(fifo.isEmpty());
    EXPECT_EQ(fifo.getSize(), 0u);

    // Lane 1 has no copy and the queue is empty: nothing is due there.
    EXPECT_FALSE(fifo.pop(e));
    fifo.push(element(2));
    fifo.push(element(3));
    EXPECT_EQ(fifo.getSize(), 2u);
    EXPECT_EQ(fifo.pop().address, 2u); // lane 1
    EXPECT_EQ(fifo.pop().address, 1u); // lane 0: the copy, before 3 which waited
    EXPECT_EQ(fifo.pop().address, 3u);
    EXPECT_TRUE(fifo.isEmpty());
}

TEST(SignalFifoTest, ANewerStateTakesThePlaceOfTheWaitingOne) {
    SignalFifo fifo;
    fifo.push(state(5, 1));
    fifo.push(element(100)); // an accessory packet
    fifo.push(state(6, 1));
    fifo.push(state(5, 2));
    fifo.push(state(5, 3));
    EXPECT_EQ(fifo.getSize(), 3u);
    EXPECT_EQ(drain(fifo), (std::vector<std::string>{"5:3", "100", "6:1"}));

    // Once sent, the next state queues behind what waits.
    fifo.push(state(5, 4));
    fifo.push(element(101));
    EXPECT_EQ(fifo.pop().address, 5u);
    fifo.push(state(5, 5));
    EXPECT_EQ(drain(fifo), (std::vector<std::string>{"101", "5:5"}));
}

TEST(SignalFifoTest, OnlyTheSameLocomotiveAndKindIsReplaced) {
    struct Case {
        const char* what;
        FifoElement later;
        bool replaces;
    };
    const Case cases[] = {
        {"same packet kind", state(5, 2), true},
        {"other address", state(6, 2), false},
        {"other protocol type", state(5, 2, DCC), false},
        {"other function index", state(5, 2, MOTOROLA, 1), false},
        {"other packet kind", state(5, 2, MOTOROLA, 0, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SignalFifo fifo;
        fifo.push(state(5, 1));
        fifo.push(c.later);
        EXPECT_EQ(fifo.getSize(), c.replaces ? 1u : 2u);
        EXPECT_EQ(fifo.pop().bitStream.bits[0], c.replaces ? 2 : 1);
    }
}

// A format's own packets (programming, the decoder finder) go out as often as they are pushed.
TEST(SignalFifoTest, PacketsThatAreNeitherStatesNorAccessoryCommandsAreNeverReplaced) {
    SignalFifo fifo;
    FifoElement repeated = element(7, 1);
    FifoElement cvWrite = element(0, 5);
    for (int i = 0; i < 3; ++i) {
        fifo.push(repeated);
        fifo.push(cvWrite);
    }
    EXPECT_EQ(fifo.getSize(), 6u);
}

TEST(SignalFifoTest, APendingRepeatCopyIsNotReplaced) {
    SignalFifo fifo;
    FifoElement repeated = state(5, 1);
    repeated.repeatCount = 1;
    fifo.push(repeated);
    fifo.push(element(100));
    EXPECT_EQ(name(fifo.pop()), "5:1");
    fifo.push(state(5, 2));
    EXPECT_EQ(drain(fifo), (std::vector<std::string>{"100", "5:1", "5:2"}));
}

TEST(SignalFifoTest, PacketsOfOnePushAreKeptAndReplaceTheEarlierPushTogether) {
    SignalFifo fifo;
    // A format may send a word twice: one push holds both.
    fifo.push(array({state(5, 1), state(5, 1), state(5, 1, MOTOROLA, 1)}), 3);
    fifo.push(element(100));
    EXPECT_EQ(fifo.getSize(), 4u);

    // The next state's words take the place of the first waiting word of their kind.
    fifo.push(array({state(5, 2), state(5, 2), state(5, 3), state(5, 3)}), 4);
    fifo.push(array({state(5, 2, MOTOROLA, 1)}), 1);
    EXPECT_EQ(drain(fifo), (std::vector<std::string>{"5:2", "5:2", "5:3", "5:3", "5:2", "100"}));
}

TEST(SignalFifoTest, PushTakesOnlyTheFirstCountElements) {
    SignalFifo fifo;
    fifo.push(array({element(1), element(2), element(3)}), 2);
    fifo.push(vorn::Pointer<FifoElement>(), 0);
    EXPECT_EQ(drain(fifo), (std::vector<std::string>{"1", "2"}));
    EXPECT_THROW(fifo.push(array({element(1)}), 2), vorn::IndexOutOfBoundsException);
    EXPECT_TRUE(fifo.isEmpty());
}

// Steps: "+m.p" and "-m.p" push a switch-on and a switch-off of output p of Motorola module m ("+Dm.p":
// DCC), "pop" sends one packet. What is sent, the packets popped on the way first, then the rest.
TEST(SignalFifoTest, ALaterAccessoryCommandForTheSameOutputTakesItsTurnAtTheBack) {
    const StepCase cases[] = {
        {"the same output again goes behind the others",
         {"+1.0", "+2.0", "+1.0"},
         {"2.0+", "1.0+", "2.0+", "1.0+"}},
        {"a turnout switched back and forth ends in the position asked for last",
         {"+1.0", "+1.1", "+1.0", "+1.1", "+1.0"},
         {"1.1+", "1.0+", "1.1+", "1.0+"}},
        {"switched on and off while waiting: both go out, each twice",
         {"+1.0", "-1.0"},
         {"1.0+", "1.0-", "1.0+", "1.0-"}},
        {"a later switch-off replaces only the switch-off",
         {"+1.0", "-1.0", "+2.0", "-1.0"},
         {"1.0+", "2.0+", "1.0+", "2.0+", "1.0-", "1.0-"}},
        {"a later switch-on replaces the switch-on and the switch-off",
         {"+1.0", "-1.0", "+2.0", "+1.0"},
         {"2.0+", "1.0+", "2.0+", "1.0+"}},
        {"other ports, modules and protocol types are other outputs",
         {"+1.0", "+1.1", "+2.0", "+D1.0"},
         {"1.0+", "1.1+", "1.0+", "1.1+", "2.0+", "D1.0+", "2.0+", "D1.0+"}},
        {"a switch-on drops the repeat copy still due of its output",
         {"+1.0", "pop", "+1.0"},
         {"1.0+", "1.0+", "1.0+"}},
        {"a switch-off keeps the switch-on's copy, and its own comes after it",
         {"+1.0", "pop", "-1.0"},
         {"1.0+", "1.0-", "1.0+", "1.0-"}},
        {"a switch-off drops the copy of an earlier switch-off",
         {"-1.0", "pop", "-1.0"},
         {"1.0-", "1.0-", "1.0-"}},
    };
    for (const StepCase& c : cases) {
        runSteps(c, [](SignalFifo& fifo, const std::string& step) {
            ASSERT_TRUE(pushCommand(fifo, switchingStep(step)));
        });
    }
}

TEST(SignalFifoTest, SwitchOnsWaitUpToTheLimitAndSwitchOffsOfOutputsThatAreOnAreAlwaysTaken) {
    const uint32_t limit = SignalFifo::ACCESSORY_LIMIT;
    SignalFifo fifo;
    fifo.push(state(3, 1)); // locomotive states do not count
    for (uint32_t module = 1; module <= limit; ++module) {
        ASSERT_TRUE(pushCommand(fifo, switching(module, 0, true))) << module;
    }
    // A new output finds no room, and nothing changes.
    EXPECT_FALSE(fifo.hasRoomForAccessory(MOTOROLA, 100, 0, true));
    EXPECT_FALSE(pushCommand(fifo, switching(100, 0, true)));
    EXPECT_FALSE(pushCommand(fifo, switching(1, 1, true)));
    EXPECT_EQ(fifo.getSize(), limit + 1);
    // A waiting output takes its new state.
    EXPECT_TRUE(fifo.hasRoomForAccessory(MOTOROLA, 1, 0, true));
    EXPECT_TRUE(pushCommand(fifo, switching(1, 0, true)));
    EXPECT_EQ(fifo.getSize(), limit + 1);
    // A switch-off of an output that is on always, one waiting per output: its switch-on waits here, or
    // the caller knows it to be on. Any other finds no room either.
    EXPECT_TRUE(fifo.hasRoomForAccessory(MOTOROLA, 2, 0, false));
    EXPECT_TRUE(pushCommand(fifo, switching(2, 0, false)));
    EXPECT_FALSE(fifo.hasRoomForAccessory(MOTOROLA, 100, 0, false));
    EXPECT_FALSE(pushCommand(fifo, switching(100, 0, false)));
    EXPECT_TRUE(fifo.hasRoomForAccessory(MOTOROLA, 100, 0, false, true));
    EXPECT_TRUE(pushCommand(fifo, switching(100, 0, false), true));
    EXPECT_TRUE(pushCommand(fifo, switching(100, 0, false), true));
    EXPECT_EQ(fifo.getSize(), limit + 3);
    // Replacing the switch-off of output 100 would still leave one packet too many.
    EXPECT_FALSE(pushCommand(fifo, switching(100, 0, true)));

    // Room comes as packets leave; repeat copies that are due take none.
    std::vector<std::string> sent;
    for (int i = 0; i < 5; ++i) {
        sent.push_back(name(fifo.pop()));
        EXPECT_FALSE(fifo.hasRoomForAccessory(MOTOROLA, 101, 0, true)) << i;
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"3:1", "2.0+", "3.0+", "2.0+", "3.0+"}));
    sent.push_back(name(fifo.pop()));
    EXPECT_TRUE(pushCommand(fifo, switching(101, 0, true)));
    EXPECT_FALSE(pushCommand(fifo, switching(102, 0, true)));

    for (const std::string& packet : drainWithRefresh(fifo)) {
        sent.push_back(packet);
    }
    std::vector<std::string> firsts;
    std::map<std::string, int> sendings;
    for (const std::string& packet : sent) {
        if (sendings[packet]++ == 0) firsts.push_back(packet);
    }
    std::vector<std::string> expected = {"3:1"};
    for (uint32_t module = 2; module <= limit; ++module) {
        expected.push_back(std::to_string(module) + ".0+");
    }
    for (const char* later : {"1.0+", "2.0-", "100.0-", "101.0+"}) {
        expected.push_back(later);
    }
    EXPECT_EQ(firsts, expected);
    for (const std::string& packet : expected) {
        EXPECT_EQ(sendings[packet], packet == "3:1" ? 1 : 2) << packet;
    }
}

// Switch-ons of output 0 of modules 1 to the limit wait; then the steps ("pop" sends a packet, "+m.p" pushes
// a switch-on): whether a switch-off is taken, as the station's own or as one of an output the caller
// knows to be on, and how many packets wait after it.
TEST(SignalFifoTest, ASwitchOffAtTheLimitIsTakenOnlyForAnOutputThatIsOn) {
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        std::string off;
        bool outputOn;
        bool taken;
        uint32_t waitingAfter;
    };
    const uint32_t limit = SignalFifo::ACCESSORY_LIMIT;
    const Case cases[] = {
        {"its switch-on waits", {}, "-1.0", false, true, limit + 1},
        {"its switch-on has gone out once and its copy is due",
         {"pop", "+101.0"},
         "-1.0",
         false,
         true,
         limit + 1},
        {"its switch-on has gone out twice",
         {"pop", "pop", "pop", "+101.0", "+102.0"},
         "-1.0",
         false,
         false,
         limit},
        {"its switch-on has gone out twice, known to be on",
         {"pop", "pop", "pop", "+101.0", "+102.0"},
         "-1.0",
         true,
         true,
         limit + 1},
        {"another output of its module", {}, "-1.1", false, false, limit},
        {"the same output under DCC", {}, "-D1.0", false, false, limit},
        {"an output never switched on", {}, "-200.0", false, false, limit},
        {"an output never switched on, known to be on", {}, "-200.0", true, true, limit + 1},
        {"below the limit, any", {"pop", "pop", "pop"}, "-200.0", false, true, limit - 1},
        {"its earlier switch-off waits and fewer than the limit wait besides",
         {"pop", "pop", "pop", "+101.0", "-200.0"},
         "-200.0",
         false,
         true,
         limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SignalFifo fifo;
        for (uint32_t module = 1; module <= limit; ++module) {
            ASSERT_TRUE(pushCommand(fifo, switching(module, 0, true)));
        }
        for (const std::string& step : c.steps) {
            if (step == "pop") {
                fifo.pop();
            } else {
                ASSERT_TRUE(pushCommand(fifo, switchingStep(step)));
            }
        }
        const FifoElement off = switchingStep(c.off);
        EXPECT_EQ(
            fifo.hasRoomForAccessory(off.protocolType, off.address, off.accessoryPort, false, c.outputOn),
            c.taken);
        EXPECT_EQ(pushCommand(fifo, off, c.outputOn), c.taken);
        EXPECT_EQ(fifo.getSize(), c.waitingAfter);
    }
}

// A switch-on still on its way is told apart from one that has gone out twice, and from other outputs.
TEST(SignalFifoTest, AnOutputIsSwitchingOnUntilItsSwitchOnHasGoneOutTwice) {
    SignalFifo fifo;
    EXPECT_FALSE(fifo.isSwitchingOn(MOTOROLA, 1, 0));
    ASSERT_TRUE(pushCommand(fifo, switching(1, 0, true)));
    ASSERT_TRUE(pushCommand(fifo, switching(2, 0, false)));
    ASSERT_TRUE(pushCommand(fifo, switching(1, 0, false)));
    EXPECT_TRUE(fifo.isSwitchingOn(MOTOROLA, 1, 0));
    EXPECT_FALSE(fifo.isSwitchingOn(MOTOROLA, 1, 1));
    EXPECT_FALSE(fifo.isSwitchingOn(DCC, 1, 0));
    EXPECT_FALSE(fifo.isSwitchingOn(MOTOROLA, 2, 0));
    EXPECT_EQ(name(fifo.pop()), "1.0+");
    EXPECT_TRUE(fifo.isSwitchingOn(MOTOROLA, 1, 0)); // its copy is due
    EXPECT_EQ(name(fifo.pop()), "2.0-");
    EXPECT_EQ(name(fifo.pop()), "1.0+");
    EXPECT_FALSE(fifo.isSwitchingOn(MOTOROLA, 1, 0));
}

// Commands pushed and packets sent at random: whatever the mix, the queue stays within its bound and the
// last packet of every output is the last command taken for it.
TEST(SignalFifoTest, AFloodOfAccessoryCommandsEndsWithTheLastStateOfEveryOutput) {
    SignalFifo fifo;
    std::map<std::string, std::string> lastTaken;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    uint32_t refused = 0;
    std::map<std::string, std::string> lastSent;
    auto record = [&lastSent](const FifoElement& e) {
        if (e.accessory) {
            const std::string packet = name(e);
            lastSent[packet.substr(0, packet.size() - 1)] = packet;
        }
    };
    for (uint32_t step = 0; step < 200000; ++step) {
        if (next(3) == 0) {
            FifoElement e;
            if (fifo.pop(e)) record(e);
            continue;
        }
        FifoElement packet = switching(1 + next(80), static_cast<uint8_t>(next(8)), next(3) != 0,
                                       next(4) == 0 ? DCC : MOTOROLA);
        const bool room = fifo.hasRoomForAccessory(packet.protocolType, packet.address, packet.accessoryPort,
                                                   packet.accessoryOn);
        ASSERT_EQ(pushCommand(fifo, packet), room);
        if (room) {
            const std::string taken = name(packet);
            lastTaken[taken.substr(0, taken.size() - 1)] = taken;
        } else {
            ++refused;
        }
        // At most the limit waits, and beyond it one switch-off per output whose switch-on waited when
        // it came: at most the limit's of them in the queue and two with their copies due.
        ASSERT_LE(fifo.getSize(), 2 * SignalFifo::ACCESSORY_LIMIT + 2);
    }
    EXPECT_GT(refused, 0u);
    for (;;) {
        if (fifo.isEmpty()) fifo.push(element(0));
        FifoElement e = fifo.pop();
        record(e);
        if (e.address == 0 && !e.accessory && fifo.isEmpty() && !fifo.holdsCommands()) break;
    }
    EXPECT_EQ(lastSent, lastTaken);
}

// Steps, each one push as the Motorola format makes it: "T3a" the toggle pair a of locomotive 3, "P3a" a
// programming procedure's toggle pair, "D3a:5" a change of direction (toggle pair a, then the pair of
// the state words 5), "S3:5" the state words alone, "E7" another packet; "pop" sends one packet. What is
// sent, the packets popped on the way first.
TEST(SignalFifoTest, TwoWaitingDirectionTogglesOfALocomotiveCancel) {
    const StepCase cases[] = {
        {"one toggle goes out as its pair", {"T3a"}, {"T3a", "T3a"}},
        {"two waiting toggles cancel", {"T3a", "T3b"}, {}},
        {"three leave the last", {"T3a", "T3b", "T3c"}, {"T3c", "T3c"}},
        {"four leave none", {"T3a", "T3b", "T3c", "T3d"}, {}},
        {"a started pair goes out whole, the next toggle behind it",
         {"T3a", "pop", "T3b"},
         {"T3a", "T3a", "T3b", "T3b"}},
        {"a started pair stays while the next two cancel", {"T3a", "pop", "T3b", "T3c"}, {"T3a", "T3a"}},
        {"after a pair has gone out the next toggle waits alone",
         {"T3a", "pop", "pop", "T3b", "T3c", "T3d"},
         {"T3a", "T3a", "T3d", "T3d"}},
        {"other locomotives and the order of everything else stay",
         {"E1", "T3a", "E2", "T4a", "T3b", "E3", "T4b", "T5a"},
         {"1", "2", "3", "T5a", "T5a"}},
        {"a state change between two toggles changes nothing", {"D3a:1", "S3:2", "D3b:3"}, {"3:3", "3:3"}},
        {"the state words keep their place and their replacement",
         {"D3a:1", "E7", "D3b:2"},
         {"3:2", "3:2", "7"}},
        {"three changes of direction: the newest state, then one toggle",
         {"D3a:1", "E7", "D3b:2", "D3c:3"},
         {"3:3", "3:3", "7", "T3c", "T3c"}},
        {"a change with a started toggle: both pairs whole, the new state between",
         {"D3a:1", "pop", "D3b:2"},
         {"T3a", "T3a", "3:2", "3:2", "T3b", "T3b"}},
        {"programming toggles always go out", {"P3a", "P3b"}, {"P3a", "P3a", "P3b", "P3b"}},
        {"a toggle after a programming toggle does not cancel one before it",
         {"T3a", "P3b", "T3c"},
         {"T3a", "T3a", "P3b", "P3b", "T3c", "T3c"}},
        {"toggles after a programming toggle cancel among themselves",
         {"P3a", "T3b", "T3c", "T3d"},
         {"P3a", "P3a", "T3d", "T3d"}},
    };
    for (const StepCase& c : cases) {
        runSteps(c, [](SignalFifo& fifo, const std::string& step) {
            const size_t colon = step.find(':');
            const char impulse = step[colon == std::string::npos ? step.size() - 1 : colon - 1];
            const uint32_t address = static_cast<uint32_t>(std::stoul(step.substr(1)));
            std::vector<FifoElement> push;
            switch (step[0]) {
            case 'E':
                push = {element(address)};
                break;
            case 'T':
            case 'D':
                push = {toggle(address, impulse), toggle(address, impulse)};
                break;
            case 'P':
                push = {toggle(address, impulse, FifoElement::PROGRAMMING_TOGGLE),
                        toggle(address, impulse, FifoElement::PROGRAMMING_TOGGLE)};
                break;
            default:
                break;
            }
            if (colon != std::string::npos) {
                const uint8_t value = static_cast<uint8_t>(std::stoul(step.substr(colon + 1)));
                push.push_back(state(address, value));
                push.push_back(state(address, value));
            }
            fifo.push(array(push), static_cast<unsigned char>(push.size()));
        });
    }
}

// Direction toggles pushed and packets sent at random: the queue stays within its bound, every pair that
// goes out goes out whole, and each locomotive's decoder is flipped an even or odd number of times as
// the toggles pushed for it ask.
TEST(SignalFifoTest, AFloodOfDirectionTogglesKeepsEveryDirection) {
    const uint32_t locomotives = 40;
    SignalFifo fifo;
    uint32_t seed = 4711;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    std::map<uint32_t, uint32_t> pushed;
    std::map<uint32_t, uint32_t> flips;
    // The word of each locomotive's pair that has gone out once.
    std::map<uint32_t, std::string> started;
    auto send = [&](const FifoElement& e) {
        if (e.toggle == FifoElement::NO_TOGGLE) return;
        const std::string word = name(e);
        auto open = started.find(e.address);
        if (open == started.end()) {
            started[e.address] = word;
            return;
        }
        // The second word of a pair: the same impulse, with no other toggle of the locomotive between.
        EXPECT_EQ(word, open->second);
        started.erase(open);
        ++flips[e.address];
    };
    uint32_t cancelled = 0;
    for (uint32_t step = 0; step < 200000; ++step) {
        if (next(4) == 0) {
            FifoElement e;
            if (fifo.pop(e)) send(e);
            continue;
        }
        const uint32_t address = 1 + next(locomotives);
        // Impulses named by their number modulo 26, enough to tell neighbours apart.
        const char impulse = static_cast<char>('a' + pushed[address]++ % 26);
        const uint32_t before = fifo.getSize();
        fifo.push(array({toggle(address, impulse), toggle(address, impulse), state(address, impulse)}), 3);
        if (fifo.getSize() < before + 3) ++cancelled;
        // A pair waiting whole and the second word of a started one per locomotive, and its state word.
        ASSERT_LE(fifo.getSize(), 4 * locomotives);
    }
    EXPECT_GT(cancelled, 0u);
    FifoElement e;
    while (fifo.pop(e)) {
        send(e);
    }
    EXPECT_TRUE(started.empty());
    for (const auto& entry : pushed) {
        EXPECT_EQ(flips[entry.first] % 2, entry.second % 2) << entry.first;
    }
}

// Refresh packets say nothing new: a wait for the queued commands does not wait for them, and a cleared
// refresh cycle takes its own back, repeat copies too, leaving every command where it was.
TEST(SignalFifoTest, RefreshPacketsAreToldApartFromCommands) {
    SignalFifo fifo;
    FifoElement refresh = element(1, 1);
    refresh.refresh = true;
    FifoElement otherRefresh = element(2);
    otherRefresh.refresh = true;
    fifo.push(refresh);
    EXPECT_FALSE(fifo.holdsCommands());
    fifo.push(element(7, 1));
    fifo.push(otherRefresh);
    fifo.push(state(3, 4));
    EXPECT_TRUE(fifo.holdsCommands());
    FifoElement first;
    ASSERT_TRUE(fifo.pop(first));
    EXPECT_EQ(name(first), "1"); // its repeat copy is due two places later
    fifo.dropRefresh();
    EXPECT_TRUE(fifo.holdsCommands());
    EXPECT_EQ(drain(fifo), (std::vector<std::string>{"7", "3:4", "7"}));
    EXPECT_FALSE(fifo.holdsCommands());
}

} // namespace

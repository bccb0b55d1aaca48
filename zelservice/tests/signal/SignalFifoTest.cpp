#include <gtest/gtest.h>

#include <cstdint>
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

std::string name(const FifoElement& e) {
    std::string text = std::to_string(e.address);
    if (e.replaceable) text += ":" + std::to_string(e.bitStream.bits[0]);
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

TEST(SignalFifoTest, PacketsThatAreNotStatePacketsAreNeverReplaced) {
    SignalFifo fifo;
    FifoElement accessory = element(7, 1);
    FifoElement cvWrite = element(0, 5);
    for (int i = 0; i < 3; ++i) {
        fifo.push(accessory);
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

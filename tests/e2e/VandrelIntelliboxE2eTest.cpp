// The Intellibox emulation as control programs drive it through the virtual port, on the simulators:
// a contact pulse shorter than the polls, and a command the emulation does not carry.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/VandrelRig.h"

namespace {

using e2e::bytes;
using e2e::ControlProgram;
using e2e::VandrelRig;

// XEvent's first byte; a second byte, when the first says one follows, is read and dropped.
unsigned int pollEvents(ControlProgram& program) {
    std::string answer = program.exchange(bytes({0x58, 0xC8}), 1);
    if (answer.size() != 1) return 0xFFFF;
    const unsigned int first = static_cast<unsigned char>(answer[0]);
    if ((first & 0x80) != 0) program.port.read(answer, 2, 10000);
    return first;
}

// XEvtSen: the word reported for module 1 is stored in word; false when the answer broke off.
bool pollModules(ControlProgram& program, unsigned int& word) {
    std::string answer;
    EXPECT_EQ(0, program.port.write(bytes({0x58, 0xCB})));
    for (;;) {
        const std::size_t start = answer.size();
        program.port.read(answer, start + 1, 10000);
        if (answer.size() != start + 1) return false;
        const unsigned int module = static_cast<unsigned char>(answer[start]);
        if (module == 0) return true;
        program.port.read(answer, start + 3, 10000);
        if (answer.size() != start + 3) return false;
        if (module == 1)
            word = static_cast<unsigned int>(static_cast<unsigned char>(answer[start + 1]) << 8 |
                                             static_cast<unsigned char>(answer[start + 2]));
    }
}

// The Intellibox emulation on the simulated layout, and a control program that holds its port.
class VandrelIntelliboxE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.startZelService());
        ASSERT_TRUE(rig.start("IB"));
        ASSERT_TRUE(program.open(rig.portPath(), 38400));
    }

    VandrelRig rig;
    ControlProgram program;
};

// A contact occupied for 20 ms between polls 50 ms apart, as a control program polls: the pulse is
// reported, and then the contact free, every time. Each pulse begins at another moment of the poll
// period and ends before the next poll.
TEST_F(VandrelIntelliboxE2eTest, AShortContactPulseIsReportedAndEndsFree) {
    const auto period = std::chrono::milliseconds(50);
    auto lastPoll = std::chrono::steady_clock::now();
    int endedFree = 0;
    for (int pulse = 0; pulse < 10; ++pulse) {
        SCOPED_TRACE(pulse);
        std::this_thread::sleep_until(lastPoll + std::chrono::milliseconds(2 * pulse));
        ASSERT_TRUE(rig.contact(1, true));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(rig.contact(1, false));
        // Polls until the pulse was seen and the report came to rest with the contact free.
        bool seen = false;
        unsigned int word = 0;
        for (int poll = 0; poll < 200; ++poll) {
            std::this_thread::sleep_until(lastPoll + period);
            lastPoll = std::chrono::steady_clock::now();
            const unsigned int events = pollEvents(program);
            ASSERT_NE(0xFFFFu, events) << "XEvent unanswered";
            if ((events & 0x04) != 0) {
                ASSERT_TRUE(pollModules(program, word)) << "XEvtSen broke off";
                seen = seen || (word & 0x8000) != 0;
            } else if (seen && word == 0) {
                ++endedFree;
                break;
            }
        }
        EXPECT_TRUE(seen) << "the pulse was not reported";
        EXPECT_EQ(0u, word) << "the contact stayed occupied";
    }
    EXPECT_EQ(10, endedFree);
}

// XFunc34 (functions 17 to 28) in the P50X mode without P50 that ZzA1 sets: refused, and the XStatus
// after it is answered; a line out of step answered nothing for a minute.
TEST_F(VandrelIntelliboxE2eTest, XStatusAfterXFunc34IsAnsweredWithoutP50) {
    ASSERT_EQ("Ok.\r]", program.exchange("xZzA1\r", 5));

    ASSERT_EQ(0, program.port.write(bytes({0x8A, 0x03, 0x00, 0x01, 0x00, 0xA2})));
    std::string answer;
    program.port.read(answer, 2, 10000);
    // Refused, then XStatus's byte.
    ASSERT_EQ(2u, answer.size());
    EXPECT_EQ(0x02, answer[0]);
}

} // namespace

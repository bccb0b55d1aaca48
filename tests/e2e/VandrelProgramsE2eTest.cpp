// VandrelService as control programs really use its port: programs that share it, that leave a command
// half sent, that never read their answers, and that go on after ZelService has gone.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/e2e/VandrelRig.h"
#include "tests/support/ForkedProgram.h"

namespace {

using e2e::bytes;
using e2e::ControlProgram;
using e2e::messageIds;
using e2e::patience;
using e2e::VandrelRig;
using e2e::xmlMessage;
using vorn::platform::ChildProcess;

typedef std::vector<unsigned int> Ids;

// Writes the bytes and reads the text answer up to its prompt; what came when none came in time.
std::string textAnswer(ControlProgram& program, const std::string& line) {
    EXPECT_EQ(0, program.port.write(line));
    std::string answer;
    while (answer.size() < 2 || answer.compare(answer.size() - 2, 2, "\r]") != 0) {
        const size_t before = answer.size();
        program.port.read(answer, before + 1, 10000);
        if (answer.size() == before) break;
    }
    return answer;
}

std::string clients(VandrelRig& rig) {
    return rig.console("<Query><Clients/></Query>");
}

std::string clientsAre(int count) {
    return "<Response Error=\"0\"><Clients>" + std::to_string(count) + "</Clients></Response>";
}

// The programs open the port one after the other, each counted as it comes, and close it at once.
TEST(VandrelProgramsE2eTest, ProgramsShareThePort) {
    VandrelRig rig;
    ASSERT_TRUE(rig.startZelService());
    ASSERT_TRUE(rig.start("IB", true));
    const std::string on = "Power is on.  Stop mode disabled.\r]";
    {
        ControlProgram first;
        ControlProgram second;
        ASSERT_TRUE(first.open(rig.portPath(), 38400));
        ASSERT_TRUE(second.open(rig.portPath(), 38400));
        EXPECT_EQ(clientsAre(2), clients(rig));
        EXPECT_EQ("Power is on. \r]", textAnswer(first, "xGO\r"));
        first.close();
        EXPECT_EQ(clientsAre(1), clients(rig));
        // The program that holds the port on is answered, and the power stays on for it.
        EXPECT_EQ(on, textAnswer(second, "xY\r"));
        const size_t powerOff = rig.trackWith("power off").size();
        second.close();
        EXPECT_EQ(clientsAre(0), clients(rig));
        EXPECT_TRUE(rig.awaitTrack("power off bytes 04 02 00 00", powerOff + 1));
    }
    for (int round = 0; round < 4; ++round) {
        const int count = 2 + round % 2;
        SCOPED_TRACE("round " + std::to_string(round) + " with " + std::to_string(count));
        std::vector<std::unique_ptr<ControlProgram>> programs;
        for (int i = 0; i < count; ++i) {
            programs.emplace_back(new ControlProgram());
            ASSERT_TRUE(programs.back()->open(rig.portPath(), 38400));
            EXPECT_EQ(clientsAre(i + 1), clients(rig));
        }
        EXPECT_EQ("Power is on. \r]", textAnswer(*programs.front(), "xGO\r"));
        EXPECT_EQ(on, textAnswer(*programs.back(), "xY\r"));
        const size_t powerOff = rig.trackWith("power off").size();
        for (auto& program : programs)
            program->port.close();
        EXPECT_EQ(clientsAre(0), clients(rig));
        EXPECT_TRUE(rig.awaitTrack("power off bytes 04 02 00 00", powerOff + 1));
    }
    EXPECT_EQ("<Response Error=\"0\"/>", rig.console("<Shutdown/>"));
    EXPECT_EQ(0, rig.vandrel->wait(patience));
}

// A program that ends in the middle of a command leaves nothing for the next one to complete. Each
// program switches the power on, so the power off at its closing shows that the service has seen it go
// before the next one opens the port (a program that opens before that joins its session).
TEST(VandrelProgramsE2eTest, NextProgramIsAnsweredAfterAHalfCommand) {
    VandrelRig rig;
    ASSERT_TRUE(rig.startZelService());
    ASSERT_TRUE(rig.start("IB", true));
    const std::string version = "Norvane 2.13\r]";
    const struct {
        const char* name;
        std::string half;
    } cases[] = {{"nothing half sent", ""},
                 {"binary locomotive command", bytes({0x58, 0x80, 0x03})},
                 {"6050 locomotive byte", bytes({0x1E})}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t powerOff = rig.trackWith("power off").size();
        {
            ControlProgram first;
            ASSERT_TRUE(first.open(rig.portPath(), 38400));
            ASSERT_EQ("Power is on. \r]", textAnswer(first, "xGO\r"));
            // The half command comes with a whole one, so it has been read when the answer comes.
            EXPECT_EQ(version, textAnswer(first, "xV\r" + c.half));
        }
        ASSERT_TRUE(rig.awaitTrack("power off bytes 04 02 00 00", powerOff + 1));
        EXPECT_EQ(clientsAre(0), clients(rig));
        ControlProgram next;
        ASSERT_TRUE(next.open(rig.portPath(), 38400));
        EXPECT_EQ(version, textAnswer(next, "xV\r"));
    }
}

// Writes XStatus commands without reading their answers until the port takes no more: the service then
// waits for room for its answers.
void fillUntilStuck(ControlProgram& program) {
    const int descriptor = program.port.getDescriptor();
    ASSERT_EQ(0, ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK));
    const std::string commands(4096, '\xA2');
    for (;;) {
        ssize_t written = ::write(descriptor, commands.data(), commands.size());
        if (written > 0) continue;
        ASSERT_TRUE(written < 0 && errno == EAGAIN) << errno;
        pollfd item{descriptor, POLLOUT, 0};
        if (::poll(&item, 1, 3000) == 0) return;
    }
}

TEST(VandrelProgramsE2eTest, StopEndsSoonWhileTheProgramNeverReads) {
    VandrelRig rig;
    ASSERT_TRUE(rig.startZelService());
    for (bool consoleInput : {false, true}) {
        SCOPED_TRACE(consoleInput ? "with console input" : "without console input");
        ASSERT_TRUE(rig.start("IB", consoleInput));
        ControlProgram program;
        ASSERT_TRUE(program.open(rig.portPath(), 38400));
        EXPECT_EQ("Power is on. \r]", textAnswer(program, "xGO\r"));
        EXPECT_EQ("Ok.\r]", textAnswer(program, "xZzA1\r"));
        fillUntilStuck(program);
        const size_t powerOff = rig.trackWith("power off").size();
        const auto start = std::chrono::steady_clock::now();
        rig.vandrel->signal(ChildProcess::TERMINATE);
        EXPECT_EQ(0, rig.vandrel->wait(patience));
        // The answers still to come are dropped: the stop does not wait for the program.
        EXPECT_GT(std::chrono::seconds(15), std::chrono::steady_clock::now() - start);
        EXPECT_EQ((Ids{0, 10, 8, 1, 9, 11, 2}), messageIds(*rig.vandrel));
        EXPECT_TRUE(rig.awaitTrack("power off bytes 04 02 00 00", powerOff + 1));
        program.port.close();
    }
}

// With console input VandrelService serves on after ZelService has gone; what its emulation says then
// comes from what it knows: every request fails at once with the communication error, and the power
// is no longer told as the service reported it last.
TEST(VandrelProgramsE2eTest, AfterZelServiceHasGoneWithConsoleInput) {
    VandrelRig rig;
    ASSERT_TRUE(rig.startZelService());
    ASSERT_TRUE(rig.start("IB", true));
    ControlProgram program;
    ASSERT_TRUE(program.open(rig.portPath(), 38400));
    EXPECT_EQ("Power is on. \r]", textAnswer(program, "xGO\r"));

    rig.zelService->send("<Shutdown/>\n");
    ASSERT_FALSE(rig.vandrel->awaitLine(xmlMessage(9, "Disconnected from zel-service."), patience).empty());
    const std::string gone =
        "Error: Communicationerror: Network error. Transport endpoint is not connected (Errorcode:107)\r]";
    EXPECT_EQ(gone, textAnswer(program, "xY\r"));
    EXPECT_EQ(gone, textAnswer(program, "xGO\r"));
    EXPECT_EQ(gone, textAnswer(program, "xL 3,64\r"));
    // XStatus: the power is off.
    EXPECT_EQ(bytes({0x00}), program.exchange(bytes({0x58, 0xA2}), 1));

    EXPECT_EQ(clientsAre(1), clients(rig));
    program.close();
    EXPECT_EQ("<Response Error=\"0\"/>", rig.console("<Shutdown/>"));
    EXPECT_EQ(0, rig.vandrel->wait(patience));
    EXPECT_EQ((Ids{0, 10, 8, 1, 9, 11, 2}), messageIds(*rig.vandrel));
}

// A port scanner, or a second program that checks whether the port is free, opens and closes the port
// (with one to three handles, at once or a moment apart, or is killed) while one program holds it: the
// holder keeps its power and is answered, and the station hears of no power off until the holder
// closes.
TEST(VandrelProgramsE2eTest, ProgramsBesideAHolderLeaveItsPowerOn) {
    VandrelRig rig;
    ASSERT_TRUE(rig.startZelService());
    ASSERT_TRUE(rig.start("IB", true));
    ControlProgram holder;
    ASSERT_TRUE(holder.open(rig.portPath(), 38400));
    ASSERT_EQ("Power is on. \r]", textAnswer(holder, "xGO\r"));
    const size_t powerOff = rig.trackWith("power off").size();
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            service_test::ForkedProgram other(rig.portPath(), 1 + round % 3, (round / 3) % 2 == 0 ? 0 : 2,
                                              "");
            ASSERT_TRUE(other.ready());
            ASSERT_TRUE(other.end((round / 6) % 2 == 1));
        }
        ASSERT_EQ("Power is on.  Stop mode disabled.\r]", textAnswer(holder, "xY\r"));
    }
    holder.close();
    // The holder's closing switches the power off, and nothing did before.
    ASSERT_TRUE(rig.awaitTrack("power off bytes 04 02 00 00", powerOff + 1));
    EXPECT_EQ(powerOff + 1, rig.trackWith("power off").size());
}

// A program that switches the power on, sends the bytes and closes the port or is killed: returns once
// the station has switched the power off at its closing, noting the slowest closing.
void programGoes(VandrelRig& rig, const std::string& bytes, bool killed, std::chrono::milliseconds& slowest) {
    const size_t on = rig.trackWith("power on").size();
    const size_t off = rig.trackWith("power off").size();
    service_test::ForkedProgram program(rig.portPath(), 1, 0, bytes);
    ASSERT_TRUE(program.ready());
    ASSERT_TRUE(rig.awaitTrack("power on", on + 1));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(program.end(killed));
    ASSERT_TRUE(rig.awaitTrack("power off", off + 1));
    slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start));
}

// A program that closes the port, or is killed, in the middle of a command leaves nothing for the next
// program to complete; its closing switches the track power off at once.
TEST(VandrelProgramsE2eTest, HalfCommandOfAProgramThatHasGoneNeverJoinsTheNext) {
    VandrelRig rig;
    ASSERT_TRUE(rig.startZelService());
    const std::string version = "Norvane 2.13\r]";
    const struct {
        const char* mode;
        const char* name;
        std::string sent;
    } cases[] = {
        // Locomotive 5 waits for its address: the next program's 0xC1 would be it.
        {"6051", "a 6051 locomotive byte", bytes({96, 0x05})},
        {"IB", "a text line without its end", "xGO\rxL 80,"},
        {"IB", "a binary locomotive command", "xGO\r" + bytes({0x58, 0x80, 0x03})},
    };
    std::chrono::milliseconds slowest{0};
    std::string mode;
    for (const auto& c : cases) {
        if (c.mode != mode) {
            if (!mode.empty()) {
                ASSERT_EQ("<Response Error=\"0\"/>", rig.console("<Shutdown/>"));
                ASSERT_EQ(0, rig.vandrel->wait(patience));
            }
            mode = c.mode;
            ASSERT_TRUE(rig.start(mode, true));
        }
        for (int attempt = 0; attempt < 40; ++attempt) {
            const bool killed = attempt % 2 == 1;
            SCOPED_TRACE(std::string(c.name) + (killed ? ", killed, attempt " : ", closed, attempt ") +
                         std::to_string(attempt));
            programGoes(rig, c.sent, killed, slowest);
            ControlProgram next;
            ASSERT_TRUE(next.open(rig.portPath(), 38400));
            if (mode == "6051") {
                ASSERT_EQ(bytes({0x00, 0x00}), next.exchange(bytes({0xC1}), 2));
            } else {
                ASSERT_EQ(version, textAnswer(next, "xV\r"));
            }
            next.close();
        }
    }
    ::testing::Test::RecordProperty("slowestPowerOffMs", static_cast<int>(slowest.count()));
}

// A program sends 20 KB of commands and never reads their answers, then closes the port or is killed:
// its commands are carried out, and the next program reads nothing but the answer to its own command.
TEST(VandrelProgramsE2eTest, AnswersOfAProgramThatHasGoneNeverReachTheNext) {
    VandrelRig rig;
    ASSERT_TRUE(rig.startZelService());
    ASSERT_TRUE(rig.start("IB", true));
    std::string commands = "xGO\r";
    while (commands.size() < 20 * 1024) {
        commands += "xL 3\r";
    }
    std::chrono::milliseconds slowest{0};
    for (int attempt = 0; attempt < 40; ++attempt) {
        const bool killed = attempt % 2 == 1;
        SCOPED_TRACE(std::string(killed ? "killed" : "closed") + ", attempt " + std::to_string(attempt));
        programGoes(rig, commands, killed, slowest);
        ControlProgram next;
        ASSERT_TRUE(next.open(rig.portPath(), 38400));
        ASSERT_EQ("Norvane 2.13\r]", textAnswer(next, "xV\r"));
        int waiting = -1;
        ASSERT_EQ(0, next.port.available(waiting));
        ASSERT_EQ(0, waiting);
        next.close();
    }
    ::testing::Test::RecordProperty("slowestPowerOffMs", static_cast<int>(slowest.count()));
}

} // namespace

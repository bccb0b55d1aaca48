// Track power, short circuits and station errors of the Velmora on velmora-sim, as the console and
// the TCP clients see them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/E2eSupport.h"
#include "tests/e2e/StationService.h"
#include "tests/support/LineClient.h"


namespace {

using e2e::Lines;
using e2e::ok;
using e2e::patience;
using e2e::request;
using e2e::StationService;

// The short-circuit delay is in milliseconds; it is written into the service configuration and
// also sets outwait's sleep.
const uint32_t delay = 200;
const std::string withDelay = "<ShortCircuitDelay>" + std::to_string(delay) + "</ShortCircuitDelay>";

// These are the exact event lines that clients and the console receive.
const std::string shortCircuitOn = "<Event System=\"1\"><ShortCircuit>1</ShortCircuit></Event>";
const std::string shortCircuitOff = "<Event System=\"1\"><ShortCircuit>0</ShortCircuit></Event>";
const std::string powerOn = "<Event System=\"1\"><Power>1</Power></Event>";
const std::string powerOff = "<Event System=\"1\"><Power>0</Power></Event>";
const std::string error7 =
    "<Event System=\"1\"><SystemError ErrorCode=\"7\">Firmwareerror</SystemError></Event>";

// Keeps only lines that begin with "<Event " (7 characters), dropping answers and messages.
Lines eventsIn(const Lines& lines) {
    Lines events;
    for (const std::string& line : lines)
        if (line.compare(0, 7, "<Event ") == 0) events.push_back(line);
    return events;
}

// The events a client has received once it holds count of them.
Lines awaitEvents(LineClient& client, size_t count) {
    // The deadline is shared across every loop pass, so the total wait never exceeds patience.
    const auto end = std::chrono::steady_clock::now() + patience;
    for (;;) {
        Lines lines = client.getLines();
        Lines events = eventsIn(lines);
        // At the deadline the events gathered so far are returned even if fewer than count, so the
        // caller's comparison shows what actually arrived.
        if (events.size() >= count || std::chrono::steady_clock::now() > end) return events;
        // Waits for one line more than already seen, bounded by the time left, then loops to
        // re-filter.
        client.awaitLines(lines.size() + 1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                end - std::chrono::steady_clock::now()));
    }
}

// The console's events once it has written count of them.
Lines awaitEvents(StationService& service, size_t count) {
    // Because count - 1 is passed as a size_t, callers pass at least one; the wait's outcome is
    // not checked here, and all of the console's events are returned, not just the awaited ones.
    service.process->awaitLine("<Event ", patience, count - 1);
    return eventsIn(service.process->getLines());
}

// Time for a cut that must not come; only for what must not happen.
void outwait() {
    // Sleeps 600 ms, three times the delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * delay));
}

// A console Set of ShortCircuit acts like a real short: the console writes the ShortCircuit and
// Power events before its own answer, and the simulator's short off later produces ShortCircuit 0.
TEST(VelmoraPowerE2eTest, AClientCutsThePowerAsAShortCircuitWouldAndTheStationEndsIt) {
    StationService service;
    ASSERT_TRUE(service.start({}, withDelay));
    LineClient client(service.port);
    ASSERT_EQ(ok + "<Power>0</Power></Response>", request(client, "<Query><Power/></Query>"));
    ASSERT_EQ(ok + "<Power>1</Power></Response>", service.console("<Set><Power>1</Power></Set>"));
    // The answer's event goes out on a thread of its own: it must not meet the station's events.
    ASSERT_TRUE(client.awaitLine(powerOn));

    // The line count before the Set lets the slice below hold only what that Set produced.
    size_t before = service.process->getLines().size();
    EXPECT_EQ(ok + "<ShortCircuit>1</ShortCircuit></Response>",
              service.console("<Set><ShortCircuit>1</ShortCircuit></Set>"));
    Lines lines = service.process->getLines();
    EXPECT_EQ((Lines{shortCircuitOn, powerOff, ok + "<ShortCircuit>1</ShortCircuit></Response>"}),
              Lines(lines.begin() + static_cast<long>(before), lines.end()));
    EXPECT_EQ((Lines{powerOn, shortCircuitOn, powerOff}), awaitEvents(client, 3));
    // The power switches on the track are: off at start, on from the Set, off from the cut.
    Lines switches = service.trackWith("power ");
    EXPECT_EQ(
        (Lines{"power off bytes 04 02 00 00", "power on bytes 04 02 01 00", "power off bytes 04 02 00 00"}),
        switches);

    ASSERT_TRUE(service.simulate("short off"));
    EXPECT_EQ((Lines{shortCircuitOn, powerOff, shortCircuitOff}), awaitEvents(service, 3));
    EXPECT_EQ((Lines{powerOn, shortCircuitOn, powerOff, shortCircuitOff}), awaitEvents(client, 4));
}

// The short outlasts the delay: a, which switched the power on itself, receives no Power 1 event,
// whereas b and the console do; both receive the ShortCircuit and Power 0 events.
TEST(VelmoraPowerE2eTest, AShortCircuitOutlastingTheDelayCutsThePowerForEveryClient) {
    StationService service;
    ASSERT_TRUE(service.start({}, withDelay));
    LineClient a(service.port);
    LineClient b(service.port);
    ASSERT_TRUE(service.awaitClients(2));
    ASSERT_EQ(ok + "<Power>1</Power></Response>", request(a, "<Set><Power>1</Power></Set>"));
    // b's query confirms that b is being served, and its answer already reports the power as on.
    ASSERT_EQ(ok + "<Power>1</Power></Response>", request(b, "<Query><Power/></Query>"));
    ASSERT_TRUE(b.awaitLine(powerOn));
    ASSERT_FALSE(service.process->awaitLine(powerOn, patience).empty());

    ASSERT_TRUE(service.simulate("short on"));
    EXPECT_EQ((Lines{shortCircuitOn, powerOff}), awaitEvents(a, 2));
    EXPECT_EQ((Lines{powerOn, shortCircuitOn, powerOff}), awaitEvents(b, 3));
    EXPECT_EQ((Lines{powerOn, shortCircuitOn, powerOff}), awaitEvents(service, 3));
    // 600 ms after it began.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * delay));
    ASSERT_TRUE(service.simulate("short off"));
    EXPECT_EQ((Lines{shortCircuitOn, powerOff, shortCircuitOff}), awaitEvents(a, 3));
    EXPECT_EQ((Lines{powerOn, shortCircuitOn, powerOff, shortCircuitOff}), awaitEvents(b, 4));
    EXPECT_EQ((Lines{powerOn, shortCircuitOn, powerOff, shortCircuitOff}), awaitEvents(service, 4));
    // Ending the short does not switch the power on again.
    EXPECT_EQ(ok + "<Power>0</Power></Response>", request(b, "<Query><Power/></Query>"));
}

TEST(VelmoraPowerE2eTest, ABriefShortCircuitOrOneWithoutPowerGivesNoLine) {
    StationService service;
    ASSERT_TRUE(service.start({}, withDelay));
    LineClient client(service.port);
    ASSERT_EQ(ok + "<Power>0</Power></Response>", request(client, "<Query><Power/></Query>"));

    // Without power, a short held for 600 ms must produce no event.
    ASSERT_TRUE(service.simulate("short on"));
    outwait();
    ASSERT_TRUE(service.simulate("short off"));

    ASSERT_EQ(ok + "<Power>1</Power></Response>", service.console("<Set><Power>1</Power></Set>"));
    ASSERT_TRUE(client.awaitLine(powerOn));
    // A 20 ms short with power is far shorter than the 200 ms delay, so no cut may follow.
    service.simulator->send("short on\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    service.simulator->send("short off\n");
    outwait();

    // Station events come in order: nothing came before this one.
    ASSERT_TRUE(service.simulate("error 7"));
    // The first event the console has is error 7, so neither short produced anything before it.
    EXPECT_EQ(Lines{error7}, awaitEvents(service, 1));
    EXPECT_EQ((Lines{powerOn, error7}), awaitEvents(client, 2));
    // The power remains on after the brief short.
    EXPECT_EQ(ok + "<Power>1</Power></Response>", service.console("<Query><Power/></Query>"));
}

// A short during programming ends the mode with a ProgramMode 0 event and no Power event, yet a
// query then reports the power as 0.
TEST(VelmoraPowerE2eTest, AShortCircuitWhileProgrammingEndsTheProgrammingModeWithoutAPowerEvent) {
    StationService service;
    ASSERT_TRUE(service.start({}, withDelay));
    LineClient client(service.port);
    ASSERT_EQ(ok + "<Power>1</Power></Response>", request(client, "<Set><Power>1</Power></Set>"));
    const std::string programming = "<ProgramMode Address=\"3\" Protocol=\"D\" Track=\"0\">1</ProgramMode>";
    ASSERT_EQ(ok + programming + "</Response>", request(client, "<Set>" + programming + "</Set>"));
    // The answers' events are out before the station's.
    ASSERT_FALSE(service.process->awaitLine("<Event System=\"1\">" + programming, patience).empty());
    // Events written before the short are counted so that the slices below hold only those that
    // follow it.
    const size_t before = eventsIn(service.process->getLines()).size();

    ASSERT_TRUE(service.simulate("short on"));
    Lines events = awaitEvents(service, before + 2);
    // This check guards the slice, which would run past the end if fewer than before events were
    // present.
    ASSERT_LE(before, events.size());
    EXPECT_EQ((Lines{shortCircuitOn, "<Event System=\"1\"><ProgramMode>0</ProgramMode></Event>"}),
              Lines(events.begin() + static_cast<long>(before), events.end()));
    EXPECT_EQ(ok + "<ProgramMode Address=\"0\" Track=\"0\">0</ProgramMode></Response>",
              service.console("<Query><ProgramMode/></Query>"));
    EXPECT_EQ(ok + "<Power>0</Power></Response>", service.console("<Query><Power/></Query>"));

    ASSERT_TRUE(service.simulate("short off"));
    events = awaitEvents(service, before + 3);
    EXPECT_EQ(
        (Lines{shortCircuitOn, "<Event System=\"1\"><ProgramMode>0</ProgramMode></Event>", shortCircuitOff}),
        Lines(events.begin() + static_cast<long>(before), events.end()));
}

TEST(VelmoraPowerE2eTest, StationErrorsAreReportedWithTheirCode) {
    StationService service;
    ASSERT_TRUE(service.start());
    LineClient client(service.port);
    ASSERT_EQ(ok + "<Power>0</Power></Response>", request(client, "<Query><Power/></Query>"));
    ASSERT_TRUE(service.simulate("error 7"));
    // Code 133 is expected back as 4294967173, which equals 2^32 − 123; −123 is 133 − 256.
    ASSERT_TRUE(service.simulate("error 133"));
    const Lines expected{
        error7,
        "<Event System=\"1\"><SystemError ErrorCode=\"4294967173\">Firmwareerror</SystemError></Event>"};
    EXPECT_EQ(expected, awaitEvents(service, 2));
    EXPECT_EQ(expected, awaitEvents(client, 2));
}

// The 1500 ms delay of a short begun before a Restart must not reach into the next run: after the
// restart the power is switched on again and stays on.
TEST(VelmoraPowerE2eTest, AShortCircuitBegunBeforeARestartLeavesThePowerOfTheNextRunOn) {
    // Long enough for the restart to be over before the delay would end.
    const uint32_t longDelay = 1500;
    StationService service;
    ASSERT_TRUE(
        service.start({}, "<ShortCircuitDelay>" + std::to_string(longDelay) + "</ShortCircuitDelay>"));
    ASSERT_EQ(ok + "<Power>1</Power></Response>", service.console("<Set><Power>1</Power></Set>"));
    ASSERT_TRUE(service.simulate("short on"));
    // The short's start time anchors the sleep below.
    const auto begun = std::chrono::steady_clock::now();
    // Station events come in order: the delay runs once this one is out.
    ASSERT_TRUE(service.simulate("error 7"));
    ASSERT_EQ(Lines{error7}, awaitEvents(service, 1));
    ASSERT_EQ("<Response Errors=\"0\" System=\"1\"/>", service.console("<Restart System=\"1\"/>"));
    ASSERT_EQ(ok + "<Power>1</Power></Response>", service.console("<Set><Power>1</Power></Set>"));
    // Waiting until twice the delay after the short began lets the old delay run out well before
    // the short ends.
    std::this_thread::sleep_until(begun + std::chrono::milliseconds(2 * longDelay));
    ASSERT_TRUE(service.simulate("short off"));
    // A second error 7 marks the end; since events come in order, only the two markers may appear,
    // with no short or power event between them.
    ASSERT_TRUE(service.simulate("error 7"));

    // The requester of the restart gets no event of its own.
    EXPECT_EQ((Lines{error7, error7}), awaitEvents(service, 2));
    EXPECT_EQ(ok + "<Power>1</Power></Response>", service.console("<Query><Power/></Query>"));
    Lines switches = service.trackWith("power ");
    ASSERT_FALSE(switches.empty());
    // The last power switch on the track must be on.
    EXPECT_EQ("power on bytes 04 02 01 00", switches.back());
}

} // namespace


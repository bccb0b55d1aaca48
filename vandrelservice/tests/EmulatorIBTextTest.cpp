// The Intellibox text commands: the parameter grammar, the command words, and the answers of the
// power, halt, status, boot and settings commands, each line sent after the escape character.

#include "vandrelservice/EmulatorIB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "EmulatorIBRig.h"

namespace {

using emu::framed;
using emu::IBRig;
using emu::Lines;
using emu::say;

// Each of these configures exactly one function group, for the cases that run without the Power or
// the Control group: with controlOnly, Y answers "Power not switchable."; with powerOnly, HALT
// answers but halt mode never comes on.
const std::string controlOnly = "<FunctionGroup Type=\"Control\"><SystemId>1</SystemId></FunctionGroup>";
const std::string powerOnly = "<FunctionGroup Type=\"Power\"><SystemId>1</SystemId></FunctionGroup>";

// The service's error answer to a request the layout refuses, as a command answers it.
const std::string refused = "Error: Zel-service reports: Error: refused on purpose.";

// One answer, the error line with the client's text: "Error: ", text, carriage return, prompt.
::testing::AssertionResult isErrorLine(const std::string& answer) {
    // An answer with exactly one ']' passes, so a ']' from the client's text that reached the
    // control program as a second prompt fails the check.
    const bool one = std::count(answer.begin(), answer.end(), ']') == 1;
    // "Error: " and the closing "\r]" take 9 characters, so a size above 9 requires at least one
    // character of text between them.
    if (answer.rfind("Error: ", 0) == 0 && answer.size() > 9 && one &&
        answer.substr(answer.size() - 2) == "\r]")
        return ::testing::AssertionSuccess();
    // The answer is quoted in the failure so that stray carriage returns or prompts show where
    // they are.
    return ::testing::AssertionFailure() << "'" << answer << "'";
}

// parseParam answers -2 for a missing parameter and -1 for one that is present but invalid.
// Commas, spaces and tabs all separate parameters. With two letters given, the first letter reads
// as 0 and the second as 1, in either case, and digits pass through as numbers.
TEST(EmulatorIBTextTest, ParametersAreReadByOneGrammar) {
    struct Case {
        std::string text;
        int index;
        char first;
        char second;
        int32_t result;
    };
    // Take "12,,3": the empty field between the commas is index 1, so it gives -2, and index 2
    // gives 3. In "3,-4", index 1 gives -1 because no sign is accepted. "GG" gives -1 because only
    // a single letter is matched.
    const std::vector<Case> cases = {
        {"12,,3", 1, 0, 0, -2}, {"12,,3", 2, 0, 0, 3},  {"  12 , 7", 0, 0, 0, 12}, {"  12 , 7", 1, 0, 0, 7},
        {"12 7", 1, 0, 0, 7},   {"5", 1, 0, 0, -2},     {"5", -1, 0, 0, -2},       {"", 0, 0, 0, -2},
        {",5", 0, 0, 0, -2},    {",5", 1, 0, 0, 5},     {"3,\t9\t", 1, 0, 0, 9},   {"3,-4", 1, 0, 0, -1},
        {"r", 0, 'R', 'G', 0},  {"G", 0, 'R', 'G', 1},  {"0", 0, 'R', 'G', 0},     {"1", 0, 'R', 'G', 1},
        {"2", 0, 'R', 'G', 2},  {"x", 0, 'R', 'G', -1}, {"GG", 0, 'R', 'G', -1},   {"r", 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(c.result, EmulatorIB::parseParam(text, c.index, c.first, c.second))
            << "'" << c.text << "' index " << c.index;
    }
    // With the letters left out, "4, 5" still reads 5 at index 1, so the blank after the comma is
    // skipped.
    std::string text = "4, 5";
    EXPECT_EQ(5, EmulatorIB::parseParam(text, 1));
}

// A '$' prefix reads hexadecimal, a '%' prefix reads binary, and anything else reads decimal. Any
// sign, point or foreign digit gives -1. A bare prefix gives 0 but an empty text gives -1. Values
// too large stop at 2147483647 rather than wrapping.
TEST(EmulatorIBTextTest, NumbersTakeThreeBases) {
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"$1F", 31},
        {"$1f", 31},
        {"%101", 5},
        {"1F", -1},
        {"-1", -1},
        {"+1", -1},
        {"1.5", -1},
        {"%102", -1},
        {"$G", -1},
        {"$", 0},
        {"%", 0},
        {"", -1},
        {"0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"99999999999", 2147483647},
        {"$FFFFFFFFFFFFFFFFFFFF", 2147483647},
        {"#12", -1},
    };
    for (const auto& c : cases) {
        std::string text = c.first;
        EXPECT_EQ(c.second, EmulatorIB::parseNumber(text)) << "'" << c.first << "'";
    }
    // With an explicit base, an empty text gives 0 rather than -1. A digit outside the base gives
    // -1, and hexadecimal letters are read in either case.
    EXPECT_EQ(0, EmulatorIB::parseNumber("", 10));
    EXPECT_EQ(-1, EmulatorIB::parseNumber("2", 2));
    EXPECT_EQ(255, EmulatorIB::parseNumber("fF", 16));
    EXPECT_EQ(-1, EmulatorIB::parseNumber("A", 10));
}

// An empty expected answer means nothing is written. Unknown words get no answer at all, and only
// the exact spelling "ZzA0" is taken. The longer words HALT, STOP, ST and @@ win over H,
// ST-prefixed STOP and @. A known word at the start is enough, so "GOX" runs GO and "so907" runs
// SO with 907.
TEST(EmulatorIBTextTest, CommandWordsInOrderAndCase) {
    const std::string noHelp = framed("No help available.");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", framed("")},
        {"zza0", ""},
        {"ZZA0", ""},
        {"ZzA0", framed("Ok.")},
        {"XYZ", ""},
        {"HALT", framed("Stop mode enabled.")},
        {"halt", framed("Stop mode enabled.")},
        {"HELP", noHelp},
        {"H 5", noHelp},
        {"HL", noHelp},
        {"ht", noHelp},
        {"HF", noHelp},
        {"?", noHelp},
        {"STOP", framed("Power is off. ")},
        {".", framed("Power is off. ")},
        {"ST 3,1", framed("Timer not supported.")},
        {"@@", framed("Cold boot performed.")},
        {"@", framed("Warm boot performed.")},
        {"GOX", framed("Power is on. ")},
        {"go", framed("Power is on. ")},
        {"!", framed("Power is on. ")},
        {"VERSION", framed("ZelService 2.13")},
        {"y", framed("Power is on.  Stop mode disabled.")},
        {"b", framed("The baud rate is 38400.")},
        {"so907", framed("1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.first + "'");
        // Each line starts with a fresh rig, so that a boot or a setting from one case cannot
        // change the answer of the next.
        IBRig rig;
        EXPECT_EQ(c.second, say(rig, c.first));
        // Whatever the line did, the emulator takes the next command.
        EXPECT_EQ(framed(""), say(rig, ""));
    }
}

// A step: the line (after the escape character unless escape is 0) and the answer's text.
struct Step {
    // 'X' is the escape character the emulator starts with, as the first "PX" answer in
    // SettingsAndOptions shows. A step with escape 0 is sent without any escape character.
    Step(std::string sent, std::string reply, char escapeChar = 'X')
        : line(std::move(sent)), text(std::move(reply)), escape(escapeChar) {}
    std::string line;
    std::string text;
    char escape;
};

// groups defaults to every function group. before, when set, runs on the new rig before the first
// step, for example to feed contact events.
struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string groups = emu::allGroups;
    std::function<void(IBRig&)> before = nullptr;
};

// Each step's index and line go into the trace, so a failure names the step inside a long case.
void play(IBRig& rig, const std::vector<Step>& steps) {
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(index++) + ": " + step.line);
        EXPECT_EQ(framed(step.text), say(rig, step.line, step.escape));
    }
}

// Each case gets its own rig, built with that case's function groups, and before runs ahead of its
// steps.
void playAll(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IBRig rig(c.groups);
        if (c.before) c.before(rig);
        play(rig, c.steps);
    }
}

// Y joins a power part ("Power is on. " with its trailing blank) and a stop-mode part. GO repeats
// the stop-mode part only when it ends halt mode, so the first GO in "halt on" says "Stop mode
// disabled" and the second does not. STOP leaves halt mode as it is.
TEST(EmulatorIBTextTest, PowerHaltAndStatus) {
    playAll({
        {"power on, no halt", {{"Y", "Power is on.  Stop mode disabled."}}},
        {"no Power group",
         {{"Y", "Power not switchable. Stop mode disabled."},
          {"HALT", "Stop mode enabled."},
          {"Y", "Power not switchable. Stop mode enabled."},
          {"STOP", "Power is off. "},
          {"GO", "Power is on.  Stop mode disabled."}},
         controlOnly},
        {"halt on",
         {{"HALT", "Stop mode enabled."},
          {"Y", "Power is on.  Stop mode enabled."},
          {"GO", "Power is on.  Stop mode disabled."},
          {"GO", "Power is on. "},
          {"STOP", "Power is off. "},
          {"Y", "Power is off.  Stop mode disabled."}}},
        {"no Control group: halt cannot come on",
         {{"HALT", "Stop mode enabled."}, {"Y", "Power is on.  Stop mode disabled."}},
         powerOnly},
        {"no groups at all",
         {{"GO", "Power is on. "}, {"STOP", "Power is off. "}, {"@", "Warm boot performed."}},
         ""},
    });
}

// The layout starts with power on, so GO sends no request. Only STOP and the following "!" change
// the state, giving exactly "power 0" then "power 1".
TEST(EmulatorIBTextTest, PowerRequestsOnlyWhenTheStateChanges) {
    IBRig rig;
    play(rig, {{"GO", "Power is on. "}});
    EXPECT_EQ(Lines{}, rig.sent());
    play(rig, {{"STOP", "Power is off. "}, {"!", "Power is on. "}});
    EXPECT_EQ((Lines{"power 0", "power 1"}), rig.sent());
    EXPECT_TRUE(rig.layout.isPower());
}

// In each block the answer is the refused line alone, framed, and the state the command would have
// changed stays as it was.
TEST(EmulatorIBTextTest, FailedRequestsAnswerTheErrorLineAlone) {
    {
        SCOPED_TRACE("a refused halt leaves halt mode off");
        IBRig rig;
        rig.bytes({30, 5}); // locomotive 5 drives
        // This drops the request recorded for driving the locomotive, so later checks see only
        // what the commands send.
        rig.sent();
        // Halt stops every driving locomotive with speed 0. Refusing that request must leave halt
        // mode off, as the Y after it shows.
        rig.layout.fail("loco 5 M2 speed 0");
        EXPECT_EQ(framed(refused), say(rig, "HALT"));
        EXPECT_FALSE(rig.ib->isHaltModus());
        play(rig, {{"Y", "Power is on.  Stop mode disabled."}});
    }
    {
        SCOPED_TRACE("GO refused in halt mode keeps halt mode");
        IBRig rig;
        play(rig, {{"HALT", "Stop mode enabled."}, {"STOP", "Power is off. "}});
        // The power stays off and halt mode stays on when GO is refused, as the following Y
        // reports.
        rig.layout.fail("power 1");
        EXPECT_EQ(framed(refused), say(rig, "GO"));
        play(rig, {{"Y", "Power is off.  Stop mode enabled."}});
    }
    {
        SCOPED_TRACE("a failed warm boot keeps the settings");
        IBRig rig;
        play(rig, {{"PX 90", "'Z' set."}});
        // A warm boot switches the power off first. Refusing that request leaves escape 'Z' and
        // the baud rate 38400 in place, whereas a successful boot sets the baud rate to 0.
        rig.layout.fail("power 0");
        EXPECT_EQ(framed(refused), say(rig, "@", 'Z'));
        play(rig, {{"PX", "Z", 'Z'}, {"B", "The baud rate is 38400.", 'Z'}});
    }
    {
        SCOPED_TRACE("the version refused");
        IBRig rig;
        rig.layout.fail("query version");
        EXPECT_EQ(framed(refused), say(rig, "V"));
    }
}

TEST(EmulatorIBTextTest, GoWithTheConnectionDown) {
    IBRig rig;
    play(rig, {{"HALT", "Stop mode enabled."}, {"STOP", "Power is off. "}});
    // Closing the fake connection makes GO fail at once. Halt mode, which GO would have ended, is
    // still on afterwards.
    rig.fake.close();
    EXPECT_TRUE(isErrorLine(say(rig, "GO")));
    EXPECT_TRUE(rig.ib->isHaltModus());
}

// Once the client library has reported the connection closed, the power last reported is stale: what
// the emulation says of the power comes from the service, and every request fails at once.
TEST(EmulatorIBTextTest, PowerIsNoLongerToldFromTheLastReportOnceTheConnectionIsLost) {
    const std::string gone = framed(
        "Error: Communicationerror: Network error. Transport endpoint is not connected (Errorcode:107)");
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "power on when the connection ended" : "power off when the connection ended");
        IBRig rig;
        if (!on) play(rig, {{"STOP", "Power is off. "}});
        rig.fake.close();
        // ASSERT is used so that the answers are checked only after the client library has
        // reported the disconnect.
        ASSERT_TRUE(rig.client.probe.awaitDisconnects(1));
        EXPECT_EQ(gone, say(rig, "Y"));
        EXPECT_EQ(gone, say(rig, "GO"));
        EXPECT_EQ(gone, say(rig, "STOP"));
        EXPECT_EQ(gone, say(rig, "L 3,64"));
        // The binary status has no form for a failure: the power reads as off.
        rig.bytes({0x58, 0xA2});
        EXPECT_EQ("00", rig.answer());
    }
}

// The warm boot resets the baud rate to 0, the leading carriage return to 0 and the escape
// character to X, so later steps use 'X' again and answers lose their leading "\r". The feedback
// setting 12 and halt mode survive, and the power ends off.
TEST(EmulatorIBTextTest, BootsAndVersion) {
    {
        SCOPED_TRACE("warm boot");
        IBRig rig;
        rig.bytes({30, 5}); // locomotive 5 drives
        // This clears the drive request; the list checked below starts with the stop that halt
        // sends.
        rig.sent();
        play(rig, {{"CT 1", "\rLeading CR switched on."},
                   {"HALT", "\rStop mode enabled."},
                   {"PX 85", "\r'U' set."},
                   {"SE 12", "\rOk.", 'U'},
                   {"@", "Warm boot performed.", 'U'},
                   {"B", "The baud rate is 0."},
                   {"CT", "0"},
                   {"SE", "12"},
                   {"Y", "Power is off.  Stop mode enabled."}});
        // Halt stopped the locomotive before; the boot switches the power off and walks the
        // locomotives with the emergency stop.
        EXPECT_EQ(
            (Lines{"loco 5 M2 speed 0", "power 0", "loco 5 M2 emergencystop 1", "loco 5 M2 emergencystop 0"}),
            rig.sent());
    }
    {
        SCOPED_TRACE("cold boot: every system in id order");
        // The stations are given as 2 then 1, but the restarts must come as 1 then 2.
        IBRig rig(emu::allGroups, {emu::station(2), emu::station(1)});
        play(rig, {{"@@", "Cold boot performed."}});
        Lines restarts;
        for (const std::string& line : rig.sent())
            if (line.rfind("restart", 0) == 0) restarts.push_back(line);
        EXPECT_EQ((Lines{"restart 1", "restart 2"}), restarts);
    }
    {
        SCOPED_TRACE("a refused restart ends the boot");
        IBRig rig(emu::allGroups, {emu::station(1), emu::station(2)});
        // Once "restart 1" is refused the boot answers the error and sends no restart for station
        // 2.
        rig.layout.fail("restart 1");
        EXPECT_EQ(framed(refused), say(rig, "@@"));
        for (const std::string& line : rig.sent())
            EXPECT_NE("restart 2", line);
    }
    // The answer is the service name and its version joined by one blank, with the version text
    // unchanged, so "2.05" keeps its zero.
    const std::vector<std::pair<std::string, std::string>> versions = {
        {"2.13", "ZelService 2.13"}, {"2.05", "ZelService 2.05"}, {"10.00", "ZelService 10.00"}};
    for (const auto& version : versions) {
        SCOPED_TRACE(version.first);
        IBRig rig;
        rig.layout.setVersion("ZelService", version.first);
        play(rig, {{"V", version.second}});
    }
}

// Settings keep their state between the steps of each case. For MT the values count 50 ms, so 2 is
// 100ms and 200 is 10000ms. A single MT value sets only the minimum, even above the maximum, while
// a refused "MT 5,3" leaves the minimum at 3. Values above 255 but accepted keep their low byte:
// 300 reads back as 44. PX 88 is 'X', $5A is 'Z', and the escape matches in either case.
TEST(EmulatorIBTextTest, SettingsAndOptions) {
    playAll({
        {"baud rate",
         {{"B", "The baud rate is 38400."},
          {"B 9600", "The baud rate was changed to 9600."},
          {"B", "The baud rate is 9600."},
          {"B 1200", "Error: invalid baud rate."},
          {"B x", "Error: invalid baud rate."},
          {"B115200", "The baud rate was changed to 115200."}}},
        {"leading carriage return",
         {{"CT", "0"},
          {"CT 2", "Parameter is invalid."},
          {"CT 1", "\rLeading CR switched on."},
          {"CT", "\r1"},
          {"CT 0", "Leading CR switched off."}}},
        {"any option",
         {{"SO 907", "1"},
          {"SO 1000", "Parameter is invalid."},
          {"SO", "Error: Parameter missing."},
          {"SO 999", "0"},
          {"SO $1A", "1"}}},
        {"turnout times",
         {{"MT", "min=2(100ms) max=100(5000ms)."},
          {"MT 3,80", "Ok."},
          {"SO 14", "80"},
          {"MT 5,3", "Error: the max value is smaller than the min value."},
          {"SO 13", "3"},
          {"MT 256", "Parameter is invalid."},
          {"MT 200", "Ok."},
          {"MT", "min=200(10000ms) max=80(4000ms)."},
          {"MT 0,0", "Ok."},
          {"RT", "254"},
          {"RT 7", "Ok."},
          {"SO 6", "7"},
          {"RT 256", "Parameter is invalid."}}},
        {"timer and counter sources",
         {{"SX", "TimerSource:0 CounterSource:0."},
          {"SX 300", "Ok."},
          {"SO 23", "44"},
          {"SX ,7", "Ok."},
          {"SX", "TimerSource:44 CounterSource:7."},
          {"SX 1,q", "Parameter is invalid."}}},
        {"feedback groups", {{"SE 300", "Ok."}, {"SE", "44"}, {"SE -3", "Parameter is invalid."}}},
        {"interface id and NR",
         {{"ID 4", "Value set, but not supported."},
          {"ID", "4"},
          {"ID 2", "Parameter is invalid."},
          {"ID 1", "Ok."},
          {"ID", "1"},
          {"NR", "0"},
          {"NR 0", "Ok."},
          {"NR 1", "Value not supported."},
          {"NR 2", "Parameter is invalid."}}},
        {"escape character",
         {{"PX", "X"},
          {"PX 88", "'X' set."},
          {"PX 120", "Parameter is invalid."},
          {"PX 1", "Parameter is invalid."},
          {"PX $5A", "'Z' set."},
          {"PX", "Z", 'z'},
          {"PX 0", "P50X disabled.", 'Z'}}},
        {"timers, counters and RW",
         {{"ST 3,1", "Timer not supported."},
          {"ST 9", "Parameter is invalid."},
          {"ST 3,2", "Parameter is invalid."},
          {"ST", "Error: Parameter missing."},
          {"ST ,1", "Error: Parameter missing."},
          {"ST 3,x", "Parameter is invalid."},
          {"SC 8", "Counter not supported."},
          {"SC 0,1", "Parameter is invalid."},
          {"SC ,0", "Error: Parameter missing."},
          {"RW a,b", "Ok."},
          {"RW", "Ok."}}},
        {"P50 between P50X commands",
         {{"ZzA", "Parameter is invalid."},
          {"ZzA2", "Parameter is invalid."},
          {"ZzA1", "Ok."},
          {"Y", "Power is on.  Stop mode disabled.", 0},
          {"ZzA0", "Ok.", 0},
          {"Y", "Power is on.  Stop mode disabled."}}},
        {"feedback reset",
         {{"SR", "1"}, {"SR 0", "Ok."}, {"SR", "0"}, {"SR 2", "Parameter is invalid."}, {"SR 1", "Ok."}}},
    });
}

TEST(EmulatorIBTextTest, FeedbackModules) {
    // Ports read left to right from 1 to 16, so contacts 1 and 16 set the first and last digits.
    const std::string contacts116 = "Port (1-16) 1000000000000001.";
    const std::string none = "Port (1-16) 0000000000000000.";
    playAll({
        {"contacts 1 and 16",
         {{"SS", "Error: Parameter missing."},
          {"SS 0", "Parameter is invalid."},
          {"SS x", "Parameter is invalid."},
          {"SS 1", contacts116},
          {"SS 257", contacts116},
          {"SS 2", "Port (1-16) 0100000000000000."}},
         emu::allGroups,
         [](IBRig& rig) {
             // Contacts 1 and 16 land on module 1 and the "middle" contact 2 on module 2. "SS 257"
             // answers like module 1, and 0 or a letter is invalid.
             rig.contactEvents({{"left", 1, 1}, {"left", 16, 1}, {"middle", 2, 1}});
         }},
        {"present values without the automatic reset",
         {{"SR 0", "Ok."},
          {"SS 1", none},
          {"SR 1", "Ok."},
          {"SS 1", "Port (1-16) 0010000000000000."},
          {"SS 1", none}},
         emu::allGroups,
         [](IBRig& rig) {
             // Contact 3 goes on and back off before any read. With SR 0 the read shows the
             // present value, all zero. With SR 1 it shows port 3 once, and the next read is
             // clear.
             rig.contactEvents({{"left", 3, 1}, {"left", 3, 0}});
         }},
        {"no Feedback group", {{"SS 1", none}}, powerOnly},
    });
    IBRig rig;
    // Reading any feedback module fails here, and SS must answer with a single error line.
    rig.failing->failingModule = 0;
    EXPECT_TRUE(isErrorLine(say(rig, "SS 1")));
}

// An answer ends at its carriage return and prompt: a text of the service or of the client library
// that holds either must not end the control program's read early.
TEST(EmulatorIBTextTest, TextsOfOthersCannotEndAnAnswerEarly) {
    IBRig rig;
    // Each ']' and '\r' in the version texts becomes a blank, so the one real carriage return and
    // prompt close the answer.
    rig.layout.setVersion("Zel]Service\rtest", "2.13");
    EXPECT_EQ(framed("Zel Service test 2.13"), say(rig, "V"));
    rig.ib->answer("a\rb]c]");
    EXPECT_EQ(framed("a b c "), emu::written(rig));
    play(rig, {{"CT 1", "\rLeading CR switched on."}});
    // With the leading carriage return on, the frame starts with "\r" and the text "]\r" becomes
    // two blanks.
    rig.ib->answer("]\r");
    EXPECT_EQ(framed("\r  "), emu::written(rig));
}

TEST(EmulatorIBTextTest, FramingAndTheBreakReset) {
    IBRig rig;
    // 0x58 is the escape character 'X' and 0x0D ends the line. With CT 1 the answer is 0D, the
    // text, then 0D and 5D, the carriage return and prompt.
    rig.bytes({0x58, 'C', 'T', ' ', '1', 0x0D});
    EXPECT_EQ("0D 4C 65 61 64 69 6E 67 20 43 52 20 73 77 69 74 63 68 65 64 20 6F 6E 2E 0D 5D", rig.answer());
    rig.bytes({0x58, 'C', 'T', 0x0D});
    EXPECT_EQ("0D 31 0D 5D", rig.answer());
    // Each 0x08 removes the character before it, so "SO 90", two backspaces and "1" run "SO 1",
    // which answers "4" (0x34).
    rig.bytes({0x58, 'S', 'O', ' ', '9', '0', 0x08, 0x08, '1', 0x0D});
    EXPECT_EQ("0D 34 0D 5D", rig.answer());

    play(rig, {{"PX 90", "\r'Z' set."}, {"SE 100", "\rOk.", 'Z'}, {"ZzA1", "\rOk.", 'Z'}});
    // Line event 0x1, a wait of 1500 ms and line event 0x2 leave a timer pending. After 600 ms
    // more, firing it resets the settings: the baud rate becomes 2400 and the escape character X,
    // while SE keeps 100.
    rig.advance(250);
    rig.lineEvent(0x1);
    rig.advance(1500);
    rig.lineEvent(0x2);
    ASSERT_TRUE(rig.pending());
    rig.advance(600);
    rig.fire();
    play(rig, {{"B", "The baud rate is 2400."}, {"SE", "100"}, {"PX", "X"}});
    // P50 is recognised again.
    rig.bytes({0x61});
    EXPECT_EQ((Lines{"power 0"}), rig.sent());
}

} // namespace

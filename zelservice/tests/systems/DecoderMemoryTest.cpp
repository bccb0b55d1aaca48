/*
 * Tests for DecoderMemory, which keeps each decoder's port and level under a key built from its
 * address and protocol and saves them to ZelDecoderState.xml beside the program path. The first
 * tests drive a FakeStation through SET and QUERY. They check that a Set switches off the other
 * lit addresses in its group of four, reporting each one before the answer. The later tests cover
 * the state file: saving in key order and loading back, skipping bad entries, and keeping a file
 * that was not read whole as a numbered .unread copy. They also cover failures from permissions,
 * missing directories and file size limits. The StationTest fixture sets ProgramPath to a
 * temporary directory before any station starts, so every file lands there.
 */
#include "zelservice/systems/DecoderMemory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/FakeStation.h"
#include "tests/support/TempDirectory.h"
#include "vorn/platform/AtomicWrite.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/systems/ProgramPath.h"
#include "zelservice/vocabulary/DecoderDto.h"

namespace {

namespace fs = std::filesystem;

using service_test::readFile;
using service_test::TempDirectory;
using service_test::writeFile;

// Builds a new DecoderProtocol from an id for getDecoder and makeKey, so each call gets its own
// instance.
vorn::Pointer<DecoderProtocol> protocol(const char* id) {
    return vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol(id));
}

const std::string header = "<Response Errors=\"0\" System=\"1\">";

// A running station with a listener and a captured console; the program lives in a directory of
// the test's own, so the state file goes there.
class StationTest : public ::testing::Test {
protected:
    // The console is captured before the station starts so that messages from its load are
    // recorded. ProgramPath is set before makeStation so that load reads this test's directory and
    // no other.
    void SetUp() override {
        console = ConsoleCapture::install();
        ProgramPath::set(directory.file("ZelService"));
        station = makeStation();
        listener = vorn::DynamicPointer<CapturingListener>(new CapturingListener());
        station->addListener(vorn::Pointer<DigitalSystemListener>(listener));
    }
    // The station is released first, then the global program path and console capture are reset,
    // so the next test starts from an empty path.
    void TearDown() override {
        station.setNull();
        ProgramPath::set("");
        ConsoleCapture::uninstall();
    }

    // System number 1 matches the System="1" of the event lines. Starting the station is what
    // reads the state file, unless saving is turned off.
    static vorn::Pointer<FakeStation> makeStation() {
        vorn::Pointer<FakeStation> made = vorn::DynamicPointer<FakeStation>(new FakeStation(1));
        made->startSystem();
        return made;
    }

    // The answer's content and its event content ("" for none), or "error <n>".
    std::vector<std::string> set(const std::string& line) {
        // A refused request surfaces as a ZelException. Turning it into "error <id>" lets tests
        // compare refusals as plain strings, for example "error 30" for a Set without a port.
        try {
            vorn::Pointer<ResponseDto> response = station->execute(ZelServiceInterface::SET, requestOf(line));
            vorn::Pointer<Dto> event = response->getEventContentDto();
            return {lineOf(response->getContentDto()), event.isNull() ? "" : lineOf(event)};
        } catch (const ZelException& e) {
            return {"error " + std::to_string(e.getMessageId()), ""};
        }
    }

    // Takes the station as a parameter so that a restarted station, not only the fixture's, can be
    // queried. Only the content is returned, because a query carries no event.
    std::string query(vorn::Pointer<FakeStation> on, const std::string& line) {
        return lineOf(on->execute(ZelServiceInterface::QUERY, requestOf(line))->getContentDto());
    }

    std::string stateFile() { return directory.file("ZelDecoderState.xml"); }

    // Each test gets its own directory, so state files and .unread copies never carry over between
    // tests.
    TempDirectory directory;
    vorn::Pointer<ConsoleCapture> console;
    vorn::Pointer<FakeStation> station;
    vorn::Pointer<CapturingListener> listener;
};

// --- the accessory merge and the group of four ---

TEST_F(StationTest, SwitchesOffTheOtherLitAddressesOfTheGroupBeforeAnswering) {
    set("<Decoder Address=\"8\" Protocol=\"M\" Port=\"1\">0</Decoder>");
    set("<Decoder Address=\"5\" Protocol=\"M\" Port=\"0\">1</Decoder>");
    // Setting 8 to off and then 5 to on fired no event: 8 was already off when 5 came on, and 5 is
    // the address being set.
    ASSERT_TRUE(listener->getLines().empty());

    // Counted right after set returns, so the count shows which events were fired by the time the
    // answer existed.
    size_t eventsAtAnswer = 0;
    // Address 6 falls in the group 5 to 8. Of the others, 5 is lit (level 1), 8 is off and 7 has
    // no state, so only 5 is switched off.
    std::vector<std::string> answer = set("<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder>");
    eventsAtAnswer = listener->getLines().size();
    // The answer's content and its event content are the same line, because 6's state changed.
    EXPECT_EQ((std::vector<std::string>{"<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder>",
                                        "<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder>"}),
              answer);
    // One event, for 5 alone (7 was never set, 8 is off), fired before the answer was made.
    EXPECT_EQ(1u, eventsAtAnswer);
    // The switched-off address is reported with its port kept and level 0.
    EXPECT_EQ(std::vector<std::string>{"<Event System=\"1\"><Decoder Address=\"5\" Protocol=\"M\" "
                                       "Port=\"0\">0</Decoder></Event>"},
              listener->getLines());
    EXPECT_EQ("<Decoder Address=\"5\" Protocol=\"M\" Port=\"0\">0</Decoder>",
              query(station, "<Decoder Address=\"5\" Protocol=\"M\"/>"));
    // No track command for the switched-off address: only the three Sets.
    EXPECT_EQ((std::vector<std::string>{"Decoder M 8 1 0", "Decoder M 5 0 1", "Decoder M 6 1 1"}),
              station->getTrack());
}

// The group switch-off does not depend on the Set itself causing a change.
TEST_F(StationTest, ARepeatedSetReportsNothingOfItsOwnButStillSwitchesTheGroupOff) {
    set("<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder>");
    // Lit behind the merge's back, as a state file could leave it.
    vorn::Pointer<DecoderDto> five = station->getDecoderMemory().getDecoder(5, protocol("M"), true);
    // getDecoder with true creates the entry. Setting port and level directly bypasses the merge,
    // so no event fires at this point.
    five->setPort(vorn::DynamicPointer<unsigned char>(new unsigned char(0)));
    five->setLevel(vorn::DynamicPointer<unsigned int>(new unsigned int(1)));

    // The repeated Set equals the stored state, so it brings no event content of its own, yet lit
    // 5 is still switched off.
    EXPECT_EQ("", set("<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder>")[1]);
    EXPECT_EQ(std::vector<std::string>{"<Event System=\"1\"><Decoder Address=\"5\" Protocol=\"M\" "
                                       "Port=\"0\">0</Decoder></Event>"},
              listener->getLines());
    // The track gets the command each time, changed or not.
    EXPECT_EQ(2u, station->getTrack().size());
}

// Addresses 1 to 4 form one group and 5 to 8 the next, and a group never crosses protocols.
TEST_F(StationTest, GroupsAreFourAddressesOfOneProtocol) {
    set("<Decoder Address=\"4\" Protocol=\"M\" Port=\"0\">1</Decoder>");
    set("<Decoder Address=\"1\" Protocol=\"D\" Port=\"0\">1</Decoder>");
    set("<Decoder Address=\"5\" Protocol=\"M\" Port=\"0\">1</Decoder>");
    // M4 and M5 lie in different groups, and D1 has another protocol, so none of them switched
    // another off.
    EXPECT_TRUE(listener->getLines().empty());
    // 1 under M is in 4's group; 1 under D is not.
    set("<Decoder Address=\"1\" Protocol=\"M\" Port=\"1\">1</Decoder>");
    // Setting M1 switches off only M4. D1 stays lit because of its protocol, and M5 stays lit
    // because of its group.
    EXPECT_EQ(std::vector<std::string>{"<Event System=\"1\"><Decoder Address=\"4\" Protocol=\"M\" "
                                       "Port=\"0\">0</Decoder></Event>"},
              listener->getLines());
}

TEST_F(StationTest, ReportsPortAndLevelTogetherWhenEitherChanged) {
    set("<Decoder Address=\"9\" Port=\"0\">1</Decoder>");
    // The default protocol M was put into the request.
    EXPECT_EQ((std::vector<std::string>{"<Decoder Address=\"9\" Protocol=\"M\" Port=\"1\">1</Decoder>",
                                        "<Decoder Address=\"9\" Protocol=\"M\" Port=\"1\">1</Decoder>"}),
              set("<Decoder Address=\"9\" Port=\"1\">1</Decoder>"));
    // The timeout is not part of the state.
    EXPECT_EQ("", set("<Decoder Address=\"9\" Port=\"1\" Timeout=\"0\">1</Decoder>")[1]);
    // A query without a protocol also gets M, and the stored state has no timeout.
    EXPECT_EQ("<Decoder Address=\"9\" Protocol=\"M\" Port=\"1\">1</Decoder>",
              query(station, "<Decoder Address=\"9\"/>"));
}

// Refusals are checked before anything is stored: 30 for a missing port, 31 for a missing level
// (no content), and 64 for a stopped station.
TEST_F(StationTest, RefusesIncompleteRequestsAndAnInactiveStation) {
    EXPECT_EQ("error 30", set("<Decoder Address=\"9\" Protocol=\"M\">1</Decoder>")[0]);
    EXPECT_EQ("error 31", set("<Decoder Address=\"9\" Protocol=\"M\" Port=\"1\"/>")[0]);
    station->stopSystem();
    EXPECT_EQ("error 64", set("<Decoder Address=\"9\" Protocol=\"M\" Port=\"1\">1</Decoder>")[0]);
    // getDecoder with false only looks the entry up, so a null result proves that none of the
    // refused Sets stored a state.
    EXPECT_TRUE(station->getDecoderMemory().getDecoder(9, protocol("M"), false).isNull());
}

// --- the decoder state file ---

TEST_F(StationTest, SavesInKeyOrderAndLoadsTheSameStatesBack) {
    // The file name is the program path's directory joined with ZelDecoderState.xml.
    EXPECT_EQ(directory.file("ZelDecoderState.xml"), station->getDecoderMemory().getFileName());
    set("<Decoder Address=\"2\" Protocol=\"M\" Port=\"1\">1</Decoder>");
    set("<Decoder Address=\"10\" Protocol=\"M\" Port=\"1\">0</Decoder>");
    set("<Decoder Address=\"5\" Protocol=\"D\" Port=\"0\">1</Decoder>");
    // A query never creates a state, so it never reaches the file.
    query(station, "<Decoder Address=\"7\" Protocol=\"D\"/>");
    // Stopping the station saves the memory.
    station->stopSystem();
    // Entries are written in the string order of their keys: "D5" < "M10" < "M2", because '1'
    // sorts before '2'. This is why 10 comes before 2.
    EXPECT_EQ("<Decoders>\n"
              "\t<Decoder Address=\"5\" Protocol=\"D\" Port=\"0\">1</Decoder>\n"
              "\t<Decoder Address=\"10\" Protocol=\"M\" Port=\"1\">0</Decoder>\n"
              "\t<Decoder Address=\"2\" Protocol=\"M\" Port=\"1\">1</Decoder>\n"
              "</Decoders>\n",
              readFile(stateFile()));

    // The new station uses the same ProgramPath, so its start loads the file just written.
    vorn::Pointer<FakeStation> restarted = makeStation();
    EXPECT_EQ("<Decoder Address=\"5\" Protocol=\"D\" Port=\"0\">1</Decoder>",
              query(restarted, "<Decoder Address=\"5\" Protocol=\"D\"/>"));
    EXPECT_EQ("<Decoder Address=\"10\" Protocol=\"M\" Port=\"1\">0</Decoder>",
              query(restarted, "<Decoder Address=\"10\" Protocol=\"M\"/>"));
    EXPECT_EQ("<Decoder Address=\"2\" Protocol=\"M\" Port=\"1\">1</Decoder>",
              query(restarted, "<Decoder Address=\"2\" Protocol=\"M\"/>"));
    // An address with no state is answered with the request itself, without port or level.
    EXPECT_EQ("<Decoder Address=\"7\" Protocol=\"D\"/>",
              query(restarted, "<Decoder Address=\"7\" Protocol=\"D\"/>"));
    // No console lines means the load read the file whole.
    EXPECT_TRUE(console->getLines().empty());
}

// With no entries, save writes a self-closing main element.
TEST_F(StationTest, AnEmptyMemoryWritesAnEmptyMainElement) {
    station->stopSystem();
    EXPECT_EQ("<Decoders/>\n", readFile(stateFile()));
}

// With saveDecoderStates off, the invalid file would otherwise cause a parse error and be moved
// aside on start. Here it stays byte for byte the same, and nothing is reported.
TEST_F(StationTest, WithoutSavingTheFileIsNeitherReadNorWritten) {
    writeFile(stateFile(), "not xml");
    station->saveDecoderStates = false;
    station->startSystem();
    set("<Decoder Address=\"2\" Protocol=\"M\" Port=\"1\">1</Decoder>");
    station->stopSystem();
    EXPECT_EQ("not xml", readFile(stateFile()));
    EXPECT_TRUE(console->getLines().empty());
}

struct LoadCase {
    const char* name;
    const char* file;   // nullptr: no file at all
    unsigned int error; // what load throws; 0 for nothing
    // An empty entry means only the message prefix is checked, because the rest of the text comes
    // from elsewhere.
    std::vector<std::string> messages;
    std::vector<std::string> loaded; // keys, in key order
};

// Probes addresses 0 to 20 under D and M without creating entries. The result is in protocol
// order, then by ascending address. This equals the string order of the keys only for single-digit
// addresses, as in the cases below.
std::vector<std::string> storedKeys(DecoderMemory& memory) {
    std::vector<std::string> keys;
    const char* ids[] = {"D", "M"};
    for (const char* id : ids) {
        for (unsigned int address = 0; address <= 20; ++address) {
            if (!memory.getDecoder(address, protocol(id), false).isNull()) {
                keys.push_back(DecoderMemory::makeKey(address, *protocol(id)));
            }
        }
    }
    return keys;
}

TEST(DecoderMemoryTest, LoadsWhatItCanAndReportsWhatItCannot) {
    // A missing file is no error and counts as read whole. An empty file or a cut-short file
    // throws XML_PARSE_ERROR. The main element name is matched case-sensitively, and a mismatch
    // throws DECODERS_TAG_MISSING. Other children and attribute order do not matter, and Address
    // "h4" loads as key D4. For duplicate keys the first entry wins, with no report. Each bad
    // entry gets one 0032 message and is skipped while the rest load.
    const LoadCase cases[] = {
        {"no file", nullptr, 0, {}, {}},
        {"empty file", "", ZelNls::XML_PARSE_ERROR, {}, {}},
        {"not well-formed",
         "<Decoders><Decoder Address=\"1\" Protocol=\"M\">",
         ZelNls::XML_PARSE_ERROR,
         {},
         {}},
        {"main element in another case",
         "<decoders><Decoder Address=\"1\" Protocol=\"M\"/></decoders>",
         ZelNls::DECODERS_TAG_MISSING,
         {},
         {}},
        {"main element of another name",
         "<Decoder Address=\"1\" Protocol=\"M\"/>",
         ZelNls::DECODERS_TAG_MISSING,
         {},
         {}},
        {"any layout, other children ignored",
         "<Decoders>  <Other/><Decoder Protocol=\"M\" Address=\"3\" Port=\"1\" Timeout=\"20\">1</Decoder>"
         "\n<Decoder Address=\"h4\" Protocol=\"D\"/></Decoders>",
         0,
         {},
         {"D4", "M3"}},
        {"duplicates: the first counts",
         "<Decoders><Decoder Address=\"1\" Protocol=\"M\" Port=\"0\">1</Decoder>"
         "<Decoder Address=\"1\" Protocol=\"M\" Port=\"1\">0</Decoder></Decoders>",
         0,
         {},
         {"M1"}},
        {"a bad third of five is skipped",
         "<Decoders><Decoder Address=\"1\" Protocol=\"M\">1</Decoder><Decoder Address=\"2\" "
         "Protocol=\"M\">1</Decoder>"
         "<Decoder Address=\"3\" Protocol=\"X\">1</Decoder><Decoder Address=\"4\" Protocol=\"M\">1</Decoder>"
         "<Decoder Address=\"5\" Protocol=\"M\">1</Decoder></Decoders>",
         0,
         {"<Message Id=\"0032\" Type=\"2\">Error loading decoderstates: Error: protocol is "
          "invalid.</Message>"},
         {"M1", "M2", "M4", "M5"}},
        {"every kind of bad element",
         "<Decoders><Decoder Protocol=\"M\">1</Decoder><Decoder Address=\"2\">1</Decoder>"
         "<Decoder Address=\"3\" Protocol=\"M\" Port=\"256\"/><Decoder Address=\"4\" "
         "Protocol=\"M\">x</Decoder>"
         "<Decoder Address=\"6\" Protocol=\"D\"/></Decoders>",
         0,
         {"<Message Id=\"0032\" Type=\"2\">Error loading decoderstates: Error: address is invalid.</Message>",
          "", // no protocol: the null pointer's text
          "<Message Id=\"0032\" Type=\"2\">Error loading decoderstates: Error: invalid port.</Message>",
          ""}, // not a number: the conversion's text
         {"D6"}},
    };
    // Declared outside the loop, but reinstalled for each case, so each case compares only its own
    // lines.
    vorn::Pointer<ConsoleCapture> console;
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case, with ProgramPath pointing into it, so load reads this
        // case's file only.
        TempDirectory directory;
        ProgramPath::set(directory.file("ZelService"));
        console = ConsoleCapture::install();
        if (c.file != nullptr) {
            writeFile(directory.file("ZelDecoderState.xml"), c.file);
        }
        // The memory is used without a station, so load is called by hand and its result and
        // exception are seen directly.
        DecoderMemory memory;
        unsigned int error = 0;
        bool whole = false;
        try {
            // load returns whether the file was read whole. Errors that concern the whole file are
            // thrown, not reported.
            whole = memory.load();
        } catch (const ZelException& e) {
            error = e.getMessageId();
        }
        EXPECT_EQ(c.error, error);
        // The file counts as read whole exactly when nothing was thrown and nothing was reported.
        // For example, "duplicates" gives true and "a bad third of five" gives false.
        EXPECT_EQ(c.error == 0 && c.messages.empty(), whole);
        std::vector<std::string> lines = console->getLines();
        ASSERT_EQ(c.messages.size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            // These texts come from a null pointer or a failed number conversion, so only the
            // common prefix is compared.
            if (c.messages[i].empty()) {
                EXPECT_EQ(0u,
                          lines[i].rfind("<Message Id=\"0032\" Type=\"2\">Error loading decoderstates: ", 0))
                    << lines[i];
            } else {
                EXPECT_EQ(c.messages[i], lines[i]);
            }
        }
        EXPECT_EQ(c.loaded, storedKeys(memory));
    }
    // Resets the global state that this test set, since it uses no fixture.
    ProgramPath::set("");
    ConsoleCapture::uninstall();
}

// Calling startSystem on a running station loads the file again. The existing M2 keeps port 1 and
// level 1 from memory, while M3, known only from the file, is added.
TEST_F(StationTest, TheStateInMemoryTakesPrecedenceOverTheFile) {
    set("<Decoder Address=\"2\" Protocol=\"M\" Port=\"1\">1</Decoder>");
    writeFile(stateFile(), "<Decoders><Decoder Address=\"2\" Protocol=\"M\" Port=\"0\">0</Decoder>"
                           "<Decoder Address=\"3\" Protocol=\"M\" Port=\"0\">0</Decoder></Decoders>");
    station->startSystem();
    EXPECT_EQ("<Decoder Address=\"2\" Protocol=\"M\" Port=\"1\">1</Decoder>",
              query(station, "<Decoder Address=\"2\" Protocol=\"M\"/>"));
    EXPECT_EQ("<Decoder Address=\"3\" Protocol=\"M\" Port=\"0\">0</Decoder>",
              query(station, "<Decoder Address=\"3\" Protocol=\"M\"/>"));
}

// The console lines of a start with a state file that is not read whole: the load's own reports
// (their texts from the parser or the entry), then where the file went.
std::string keptLine(const std::string& kept) {
    // Message 0066 names the path that the unread file was moved to.
    return "<Message Id=\"0066\" Type=\"2\">The decoderfile that was not read whole is kept as " + kept +
           "</Message>";
}

// The fixed start of every 0032 load report; the rest of the text varies by cause.
const std::string loadError = "<Message Id=\"0032\" Type=\"2\">Error loading decoderstates: ";

// A state file of these entries, as save writes it.
std::string stateFileOf(const std::string& entries) {
    // Mirrors save's layout. Each entry string brings its own leading tab and trailing newline, so
    // entries are simply concatenated inside the main element.
    return entries.empty() ? "<Decoders/>\n" : "<Decoders>\n" + entries + "</Decoders>\n";
}

TEST_F(StationTest, AFileNotReadWholeIsKeptBesideAndWhatWasReadIsWrittenAtOnceAndAtTheStop) {
    struct Case {
        const char* name;
        std::string file;
        std::string report; // the start of the load's report
        std::string read;   // the entries read, as save writes them
    };
    // An entry exactly as save writes it, so expected files can be built by concatenating entries.
    const std::string one = "\t<Decoder Address=\"1\" Protocol=\"M\" Port=\"0\">1</Decoder>\n";
    const std::string six = "\t<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder>\n";
    // The binary case gives its length explicitly, so the leading zero byte stays in the string.
    const Case cases[] = {
        {"cut short", "<Decoders>\n" + one + "\t<Decoder Addr", loadError + "Error parsing xml: ", ""},
        {"wrong main element", "<decoders>" + one + "</decoders>",
         loadError + "Error: DECODERS-Tag missing.</Message>", ""},
        {"binary", std::string("\x00\xFF\x01<\x89PNG", 8), loadError + "Error parsing xml: ", ""},
        // Of the entries, the good one counts; the one without protocol is skipped.
        {"second entry without protocol",
         "<Decoders>" + one + "<Decoder Address=\"2\" Port=\"1\">1</Decoder></Decoders>", loadError, one},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory own;
        ProgramPath::set(own.file("ZelService"));
        console = ConsoleCapture::install();
        writeFile(own.file("ZelDecoderState.xml"), c.file);

        // A file that is not read whole does not stop the start. It yields exactly two lines: the
        // load report, then the line naming where the file went.
        vorn::Pointer<FakeStation> started = makeStation();
        EXPECT_TRUE(started->isActive());
        std::vector<std::string> lines = console->getLines();
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ(0u, lines[0].rfind(c.report, 0)) << lines[0];
        // With no earlier copy present, the kept copy is the state file's name plus ".unread".
        const std::string kept = own.file("ZelDecoderState.xml.unread");
        EXPECT_EQ(keptLine(kept), lines[1]);
        EXPECT_EQ(c.file, readFile(kept));
        // Whatever was read is saved at once during the start. For "second entry without protocol"
        // that is entry one alone, and for the other cases an empty file.
        EXPECT_EQ(stateFileOf(c.read), readFile(own.file("ZelDecoderState.xml")));

        // Points the fixture's station at this one so that set acts on it.
        station = started;
        set("<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder>");
        // The stop saves the read entries plus the new one. It adds no console lines, leaves the
        // kept copy untouched, and leaves no other files.
        started->stopSystem();
        EXPECT_EQ(2u, console->getLines().size());
        EXPECT_EQ(stateFileOf(c.read + six), readFile(own.file("ZelDecoderState.xml")));
        EXPECT_EQ(c.file, readFile(kept));
        EXPECT_EQ((std::set<std::string>{"ZelDecoderState.xml", "ZelDecoderState.xml.unread"}), own.names());
    }
}

// Kept copies are numbered past any name already taken. "first" gets .unread, .unread.1 already
// exists, so later files get .unread.2 and .unread.3.
TEST_F(StationTest, AKeptFileIsNeverReplacedByTheNextOne) {
    writeFile(stateFile(), "first");
    writeFile(directory.file("ZelDecoderState.xml.unread.1"), "kept by hand");
    // The first start moves "first" aside, and its stop writes an empty memory.
    makeStation()->stopSystem();
    // A Decoder element without attributes is an entry error, so this file is also not read whole.
    writeFile(stateFile(), "<Decoders><Decoder/></Decoders>");
    vorn::Pointer<FakeStation> again = makeStation();
    // A restart of the same station reads the file again.
    again->stopSystem();
    // startSystem on the stopped station reads this third file again and moves it aside as well.
    writeFile(stateFile(), "third");
    again->startSystem();

    std::vector<std::string> kept;
    for (const std::string& line : console->getLines()) {
        // Keeps only the 0066 kept-file lines and drops the load reports.
        if (line.rfind("<Message Id=\"0066\"", 0) == 0) {
            kept.push_back(line);
        }
    }
    EXPECT_EQ(
        (std::vector<std::string>{keptLine(stateFile() + ".unread"), keptLine(stateFile() + ".unread.2"),
                                  keptLine(stateFile() + ".unread.3")}),
        kept);
    EXPECT_EQ("first", readFile(stateFile() + ".unread"));
    EXPECT_EQ("kept by hand", readFile(stateFile() + ".unread.1"));
    EXPECT_EQ("<Decoders><Decoder/></Decoders>", readFile(stateFile() + ".unread.2"));
    EXPECT_EQ("third", readFile(stateFile() + ".unread.3"));
    // Nothing was read from "third", so the save at that start wrote an empty memory.
    EXPECT_EQ("<Decoders/>\n", readFile(stateFile()));
}

// A missing file at the first start is not moved. The stop then writes an empty memory, which the
// next start reads whole without any message or copy.
TEST_F(StationTest, AFileThatReadsOrIsMissingStaysWhereItIs) {
    makeStation()->stopSystem();
    EXPECT_EQ("<Decoders/>\n", readFile(stateFile()));
    makeStation();
    EXPECT_TRUE(console->getLines().empty());
    EXPECT_EQ((std::set<std::string>{"ZelDecoderState.xml"}), directory.names());
}

// What a directory or a file closed to the service does, in a child process without the rights of
// root: the console lines of a start and a stop there, and what lies in the directory afterwards.
TEST_F(StationTest, AFileThatCannotBeKeptOrOpenedIsNeverReplaced) {
    struct Case {
        const char* name;
        fs::perms directoryRights;
        fs::perms fileRights;
        std::vector<std::string> lines; // "" for the parser's report, whose text is its own
        std::set<std::string> names;
    };
    // closed keeps read and execute rights but removes every write right. Without write rights on
    // the directory, nothing in it can be renamed or created.
    const fs::perms all = fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all;
    const fs::perms readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms closed =
        all & ~(fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
    const std::string path = stateFile();
    // A closed directory means the unreadable file cannot be moved aside, so 0067 reports the
    // system error. The stop then refuses to save over it and reports 0035. A file with no rights
    // fails to open, is reported as a load error, and is still moved to .unread, because the
    // directory is writable.
    const Case cases[] = {
        {"a directory where nothing can be renamed",
         closed,
         readable,
         {"",
          "<Message Id=\"0067\" Type=\"2\">Error while keeping the decoderfile " + path +
              ": System error. Permission denied (Errorcode:13). The decoderstates are not saved.</Message>",
          "<Message Id=\"0035\" Type=\"2\">Error saving decoderstates: The decoderfile was not read whole "
          "and "
          "stays as it is: " +
              path + "</Message>"},
         {"ZelDecoderState.xml"}},
        {"a file that cannot be opened",
         all,
         fs::perms::none,
         {loadError + "Error while opening the decoderfile: " + path + "</Message>",
          keptLine(path + ".unread")},
         {"ZelDecoderState.xml", "ZelDecoderState.xml.unread"}},
    };
    // A cut-short document, so every start finds a file that is not read whole.
    const std::string broken = "<Decoders><Decoder Address=\"1\" Protocol=\"M\">";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, broken);
        // Rights are set before the child runs, so the child's start meets them.
        fs::permissions(path, c.fileRights);
        fs::permissions(directory.getPath(), c.directoryRights);
        // runUnprivileged runs the lambda in a child process without root's rights, which would
        // otherwise ignore the permissions. On a mismatch the child prints its lines to stderr and
        // returns 1; it returns 0 when all lines match.
        int code = vorn::platform::runUnprivileged([this, &c] {
            console = ConsoleCapture::install();
            station = makeStation();
            set("<Decoder Address=\"6\" Protocol=\"M\" Port=\"1\">1</Decoder>");
            station->stopSystem();
            std::vector<std::string> lines = console->getLines();
            bool same = lines.size() == c.lines.size();
            for (size_t i = 0; same && i < lines.size(); ++i) {
                // An empty expected line stands for the parser's report, so only its prefix is
                // compared.
                same = c.lines[i].empty() ? lines[i].rfind(loadError + "Error parsing xml: ", 0) == 0
                                          : lines[i] == c.lines[i];
            }
            for (size_t i = 0; !same && i < lines.size(); ++i) {
                std::fprintf(stderr, "%s\n", lines[i].c_str());
            }
            return same ? 0 : 1;
        });
        // The parent gives the rights back so the test can list, read and remove what the child
        // left.
        fs::permissions(directory.getPath(), fs::perms::owner_all);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(0, code);
        EXPECT_EQ(c.names, directory.names());
        // If only one name remains, the broken file stayed at its own path; otherwise it was moved
        // to .unread.
        const std::string kept = c.names.size() == 1 ? path : path + ".unread";
        fs::permissions(kept, fs::perms::owner_read, fs::perm_options::add);
        EXPECT_EQ(broken, readFile(kept));
        // Removed so that the next case starts over from writeFile with the broken content.
        fs::remove(kept);
    }
}

TEST_F(StationTest, AWriteThatFailsPartWayLeavesTheOldFileAsItWas) {
    set("<Decoder Address=\"2\" Protocol=\"M\" Port=\"1\">1</Decoder>");
    // Saves a file with one entry, whose size sets the child's limit below.
    station->getDecoderMemory().save();
    const std::string old = readFile(stateFile());
    // 300 more entries make the next save far larger than the old file plus 10 bytes.
    for (unsigned int address = 100; address < 400; ++address) {
        set("<Decoder Address=\"" + std::to_string(address) + "\" Protocol=\"D\" Port=\"1\">1</Decoder>");
    }
    // In a child process whose files may not grow beyond what the old file holds.
    int code = vorn::platform::runWithFileSizeLimit(old.size() + 10, [this] {
        // The child returns 1 if save did not throw, 2 if it threw the wrong id or text, and 0
        // only for DECODERFILE_WRITE_ERROR with the exact message.
        try {
            station->getDecoderMemory().save();
            return 1;
        } catch (const ZelException& e) {
            return e.getMessageId() == ZelNls::DECODERFILE_WRITE_ERROR &&
                           e.getMessage() == "Error while writing the decoderfile: " + stateFile()
                       ? 0
                       : 2;
        }
    });
    EXPECT_EQ(0, code);
    // The failed save left the old contents and no extra file in the directory.
    EXPECT_EQ(old, readFile(stateFile()));
    EXPECT_EQ(std::set<std::string>{"ZelDecoderState.xml"}, directory.names());
}

TEST_F(StationTest, AFileThatCannotBeCreatedIsReportedAtTheStop) {
    set("<Decoder Address=\"2\" Protocol=\"M\" Port=\"1\">1</Decoder>");
    // ProgramPath is changed after the start, and the stop writes to gone/ZelDecoderState.xml. So
    // the file name follows the current program path, and opening fails because the directory does
    // not exist.
    const std::string missing = directory.file("gone/ZelService");
    ProgramPath::set(missing);
    // A failed save at the stop is reported as message 0035 and is not thrown.
    station->stopSystem();
    EXPECT_EQ(
        std::vector<std::string>{"<Message Id=\"0035\" Type=\"2\">Error saving decoderstates: Error while "
                                 "opening the decoderfile: " +
                                 directory.file("gone/ZelDecoderState.xml") + "</Message>"},
        console->getLines());
}

TEST_F(StationTest, AReadOnlyDirectoryIsReportedAtTheStop) {
    set("<Decoder Address=\"2\" Protocol=\"M\" Port=\"1\">1</Decoder>");
    // Only the write rights are removed, so the directory can still be entered and listed.
    fs::permissions(directory.getPath(),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    {
        // The probe shows whether the user can still create files despite the rights, as root can.
        // In that case there is nothing to test.
        std::ofstream probe(directory.file("probe"));
        if (probe.is_open()) {
            GTEST_SKIP() << "the directory stays writable for this user (root)";
        }
    }
    station->stopSystem();
    EXPECT_EQ(
        std::vector<std::string>{"<Message Id=\"0035\" Type=\"2\">Error saving decoderstates: Error while "
                                 "opening the decoderfile: " +
                                 stateFile() + "</Message>"},
        console->getLines());
    // The failed open created no file.
    EXPECT_FALSE(fs::exists(stateFile()));
}

} // namespace

/*
 * Tests the simulated HSI-88 feedback device in four ways: directly through receive and
 * takeOutput, through a UsbPort that finds it in the DeviceRegistry, through a SerialPort on a
 * pseudo-terminal made by Hsi88ComLink, and through Hsi88Console text commands. The device answers
 * each command once its carriage return arrives. It reports contact changes as i lines only after
 * a module command has configured it, and it forgets that configuration when a new dialogue begins
 * or the link drops. Shared helpers feed writes, drain output and capture the NativeException a
 * port call throws, so that its error code can be checked.
 */
#include "simulators/hsi88/Hsi88Device.h"
#include "simulators/hsi88/Hsi88ComLink.h"
#include "simulators/hsi88/Hsi88Console.h"
#include "vorn/core/VornNls.h"
#include "vorn/device/DeviceRegistry.h"
#include "vorn/platform/DeviceEnvironment.h"
#include "vorn/port/SerialPort.h"
#include "vorn/port/UsbPort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

using namespace hsi88;

namespace {

// The standard dialogue of a start with 2, 0 and 1 modules, as the service sends it.
const std::vector<std::string> dialogue = {"\r", "t1\r", "v\r", "s020001\r"};
// The first report after s020001 starts with i and a two-digit hex record count (03). Each module
// then has a six-character record: a two-digit module number and four hex digits of contacts. Here
// modules 01 to 03 are all clear.
const std::string firstReport = "i03010000020000030000\r";

// The device's answers to the whole dialogue, in order: nothing for the lone CR, t1 echoed, the
// version line, the module total s03 (2 + 0 + 1) and the first report.
std::string dialogueAnswers(const std::string& version = "SIM-1.0") {
    return "t1\r" + version + "\rs03\r" + firstReport;
}

// Feeds each chunk as its own receive, as a port would deliver it, then drains everything queued.
// 65536 is a bound well above any answer these tests provoke.
std::string talk(Hsi88Device& device, const std::vector<std::string>& writes) {
    for (const std::string& bytes : writes)
        device.receive(bytes);
    return device.takeOutput(65536);
}

// Runs f and returns the NativeException it throws. If nothing is thrown, the test is marked
// failed and an exception with error code 0 comes back, so a following error-code check fails too.
template <class F> vorn::NativeException thrownBy(F f) {
    try {
        f();
    } catch (const vorn::NativeException& e) {
        return e;
    }
    ADD_FAILURE() << "no NativeException";
    return vorn::NativeException("", 0);
}

TEST(Hsi88DeviceTest, AnswersEachCommandOnceItsCarriageReturnCame) {
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        std::string answer;
    };
    // The count field is three two-digit hex fields that are summed. s020001 gives 2 + 0 + 1 = 3
    // modules, and s0A0000 gives 10, listed 01 to 0A. Unknown commands, and count fields that are
    // short, non-hex or too long, get no answer at all. The byte-by-byte and several-in-one-write
    // cases show that answers depend only on where carriage returns fall, not on how the writes
    // are split.
    const Case cases[] = {
        {"lone CR", {"\r"}, ""},
        {"t1", {"t1\r"}, "t1\r"},
        {"version", {"v\r"}, "SIM-1.0\r"},
        {"modules", {"s020001\r"}, "s03\r" + firstReport},
        {"no modules", {"s000000\r"}, "s00\ri00\r"},
        {"upper-case counts",
         {"s0A0000\r"},
         "s0A\ri0A010000020000030000040000050000060000070000080000090000"
         "0A0000\r"},
        {"unknown", {"x\r", "t2\r"}, ""},
        {"malformed counts", {"s0201\r", "s02000g\r", "s0200011\r"}, ""},
        {"byte by byte", {"v", "\r", "t", "1", "\r"}, "SIM-1.0\rt1\r"},
        {"several in one write", {"\rt1\rv\rs020001\r"}, dialogueAnswers()},
        {"unanswered until CR", {"t1"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hsi88Device device;
        EXPECT_EQ(c.answer, talk(device, c.writes));
        // getWrites keeps each receive exactly as it came, including the unanswered and malformed
        // ones.
        EXPECT_EQ(c.writes, device.getWrites());
    }
}

TEST(Hsi88DeviceTest, LogsEachWriteAndEachCommand) {
    Hsi88Device device;
    std::vector<std::string> logged;
    // The hook sees each receive as written, before it is split into commands.
    device.setLogHook([&](const std::string& bytes) { logged.push_back(bytes); });
    talk(device, {"t", "1\rv", "\r"});
    EXPECT_EQ((std::vector<std::string>{"t", "1\rv", "\r"}), logged);
    // Only completed commands are kept, each with its CR: the "1\rv" write completes t1, and the
    // final lone "\r" write completes v.
    EXPECT_EQ((std::vector<std::string>{"t1\r", "v\r"}), device.getCommands());
}

TEST(Hsi88DeviceTest, ReportsChangedModulesOnlyOnceConfigured) {
    Hsi88Device device;
    // Contacts set before configuration are stored but not sent. The first report after the module
    // command includes them, so module 03 shows 0180.
    device.setContacts(3, 0x0180);
    // Before the module command nothing is reported, but the first report shows the change.
    EXPECT_EQ("", device.takeOutput(1000));
    EXPECT_EQ("t1\rSIM-1.0\rs03\ri03010000020000030180\r", talk(device, dialogue));
    EXPECT_TRUE(device.isConfigured());
    EXPECT_EQ(3u, device.getModuleTotal());

    // Contact n of a module is bit n - 1 of its 16-bit word. Contact 16 is 0x8000, so 0x0180
    // becomes 0x8180, and a one-record report i01038180 goes out.
    device.setContact(3, 16, true);
    EXPECT_EQ("i01038180\r", device.takeOutput(1000));
    // Setting a contact to the state it already has, or setting a word equal to the current one,
    // changes nothing and so sends nothing.
    device.setContact(3, 16, true);
    device.setContacts(3, 0x8180);
    EXPECT_EQ("", device.takeOutput(1000)) << "no change, no report";
    // Module 4 lies beyond the three configured modules, so its word is stored and readable but
    // never reported.
    device.setContacts(4, 0xFFFF);
    EXPECT_EQ("", device.takeOutput(1000)) << "outside the configured modules";
    EXPECT_EQ(0xFFFF, device.getContacts(4));
    // Each change is reported on its own, so a set followed by a clear gives two reports rather
    // than none.
    device.setContact(1, 1, true);
    device.setContact(1, 1, false);
    EXPECT_EQ("i01010001\ri01010000\r", device.takeOutput(1000));

    // A new dialogue reports nothing until its module command.
    EXPECT_EQ("t1\r", talk(device, {"t1\r"}));
    EXPECT_FALSE(device.isConfigured());
    device.setContact(2, 1, true);
    EXPECT_EQ("", device.takeOutput(1000));
}

// Works out the line layout from the output alone. Each i line is 4 bytes (i, two count digits,
// CR) plus 6 per record, so 42 records make 256 bytes, the most a line may hold. Module numbers
// must continue from 1 across lines.
TEST(Hsi88DeviceTest, FirstReportKeepsEveryLineWithin256Bytes) {
    struct Case {
        std::string command;
        std::string total;
        std::vector<size_t> recordsPerLine;
    };
    // s2A2A00 is 42 + 42 = 84 = 0x54 modules, which fill two lines. s2B0000 is 43 modules, so one
    // record spills onto a second line. sFFFFFF is 3 × 255 = 765, whose low byte is 0xFD, while
    // the records stop at module 255: 6 × 42 + 3.
    const Case cases[] = {
        {"s2A2A00\r", "54", {42, 42}},
        {"s2B0000\r", "2B", {42, 1}},
        {"sFFFFFF\r", "FD", {42, 42, 42, 42, 42, 42, 3}}, // the total counts past 255 only in its low bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Hsi88Device device;
        std::string out = talk(device, {c.command});
        // The module answer (s, two hex digits, CR) fills the first 4 bytes, and the report lines
        // follow.
        ASSERT_EQ("s" + c.total + "\r", out.substr(0, 4));
        std::vector<size_t> records;
        unsigned nextModule = 1;
        size_t at = 4;
        while (at < out.size()) {
            size_t end = out.find('\r', at);
            ASSERT_NE(std::string::npos, end);
            std::string line = out.substr(at, end - at + 1);
            EXPECT_LE(line.size(), 256u);
            size_t count = std::stoul(line.substr(1, 2), nullptr, 16);
            // The line's own count must match its length, which catches a record cut short or a CR
            // inside a line.
            ASSERT_EQ(4 + count * 6, line.size());
            for (size_t r = 0; r < count; ++r)
                EXPECT_EQ(nextModule++, std::stoul(line.substr(3 + r * 6, 2), nullptr, 16));
            records.push_back(count);
            at = end + 1;
        }
        EXPECT_EQ(c.recordsPerLine, records);
    }
}

TEST(Hsi88DeviceTest, RepliesCanBeReplacedOrSilencedAndRestored) {
    Hsi88Device device;
    // Replies are keyed by command letter: t and s get new text, and v is silenced with an empty
    // reply. The expected output puts ?\r first, where the lone CR comes.
    device.setReply("t", "t\r");
    device.setReply("v", "");
    device.setReply("s", "s04\r");
    device.setReply("", "?\r");
    EXPECT_EQ("?\rt\rs04\r", talk(device, dialogue));
    // A replaced module answer still makes the device report its changes.
    EXPECT_TRUE(device.isConfigured());
    device.setContact(1, 2, true);
    EXPECT_EQ("i01010002\r", device.takeOutput(1000));

    // The version set here survives restoreReplies, and the restored answers use the current
    // contacts, as the 0002 of module 01 in the new first report shows.
    device.setVersion("HSI-88 V0.9");
    device.restoreReplies();
    EXPECT_EQ("t1\rHSI-88 V0.9\rs03\ri03010002020000030000\r", talk(device, dialogue));
}

TEST(Hsi88DeviceTest, RawBytesGoOutAsTheyAre) {
    Hsi88Device device;
    // Raw bytes bypass command handling. The explicit length of 5 keeps the embedded NUL.
    device.sendRaw(std::string("i01\x00z", 5));
    EXPECT_EQ(std::string("i01\x00z", 5), device.takeOutput(1000));
    device.sendRaw("abcdef");
    // takeOutput hands out at most the asked number of bytes and leaves the rest queued.
    EXPECT_EQ("abc", device.takeOutput(3));
    EXPECT_EQ("def", device.takeOutput(3));
}

TEST(Hsi88DeviceTest, EscapesRoundTrip) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    std::string back;
    ASSERT_TRUE(unescape(escape(all), back));
    EXPECT_EQ(all, back);
    EXPECT_EQ("t1\\r", escape("t1\r"));
    // unescape rejects a trailing backslash, an unknown escape letter, a \x with one hex digit and
    // a \x followed by a non-hex digit.
    for (const char* broken : {"\\", "\\q", "\\x4", "\\xg0"}) {
        EXPECT_FALSE(unescape(broken, back)) << broken;
    }
}

// The device as the USB driver HsiUsb2, reached through the device port.
class Hsi88UsbTest : public ::testing::Test {
protected:
    // The device is registered under the name that the driver path \\.\HsiUsb2 ends in. TearDown
    // removes it, so each test meets a fresh Hsi88Device.
    void SetUp() override { vorn::DeviceRegistry::add("HsiUsb2", device); }
    void TearDown() override { vorn::DeviceRegistry::remove("HsiUsb2"); }

    std::unique_ptr<vorn::UsbPort> open() {
        std::unique_ptr<vorn::UsbPort> port(new vorn::UsbPort());
        port->setDriverName("\\\\.\\HsiUsb2");
        port->connect();
        return port;
    }

    // bytes is taken by value, so the port gets a pointer into a writable local copy.
    static void write(vorn::UsbPort& port, std::string bytes) {
        port.write(vorn::StaticPointer<char>(&bytes[0], static_cast<int32_t>(bytes.size())),
                   static_cast<uint32_t>(bytes.size()), vorn::Pointer<vorn::Event>());
    }

    // A single read returns whatever the port gave, which may be fewer bytes than asked.
    static std::string read(vorn::UsbPort& port, uint32_t length) {
        std::vector<char> buffer(length);
        uint32_t count = port.read(vorn::StaticPointer<char>(buffer.data(), static_cast<int32_t>(length)),
                                   length, vorn::Pointer<vorn::Event>());
        return std::string(buffer.data(), count);
    }

    // Repeats reads, each asking only for what is still missing, until length bytes have come. It
    // blocks if the device never sends them.
    static std::string readAll(vorn::UsbPort& port, size_t length) {
        std::string got;
        while (got.size() < length)
            got += read(port, static_cast<uint32_t>(length - got.size()));
        return got;
    }

    std::shared_ptr<Hsi88Device> device = std::make_shared<Hsi88Device>();
};

TEST_F(Hsi88UsbTest, ServesTheDialogueWriteByWrite) {
    std::unique_ptr<vorn::UsbPort> port = open();
    for (const std::string& command : dialogue)
        write(*port, command);
    const std::string expected = dialogueAnswers();
    EXPECT_EQ(expected, readAll(*port, expected.size()));
    EXPECT_EQ(dialogue, device->getWrites());
    // A read waits for output and takes what there is, up to its length.
    std::future<std::string> reader = std::async(std::launch::async, [&] { return read(*port, 256); });
    // The read runs on another thread. No result after 100 ms shows it is blocked waiting, and the
    // contact change then completes it.
    EXPECT_EQ(std::future_status::timeout, reader.wait_for(std::chrono::milliseconds(100)));
    device->setContact(3, 9, true);
    // Contact 9 is bit 8, 0x0100, on module 03.
    EXPECT_EQ("i01030100\r", reader.get());
}

TEST_F(Hsi88UsbTest, HeldBackAnswersKeepTheirOrder) {
    std::unique_ptr<vorn::UsbPort> port = open();
    // Answers are held back 150 ms. Raw output sent meanwhile queues behind the held answer
    // instead of overtaking it. The 14 bytes are the 8 of the version line plus the 6 of after\r.
    device->setDelay(150);
    auto start = std::chrono::steady_clock::now();
    write(*port, "v\r");
    device->sendRaw("after\r");
    EXPECT_EQ("SIM-1.0\rafter\r", readAll(*port, 14));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST_F(Hsi88UsbTest, DeviceIsForOneClientAndRefusesControlRequests) {
    std::unique_ptr<vorn::UsbPort> port = open();
    vorn::UsbPort second;
    second.setDriverName("\\\\.\\HsiUsb2");
    // The device takes one client at a time, so a second connect fails with EBUSY while the first
    // port is open.
    EXPECT_EQ(static_cast<uint32_t>(EBUSY), thrownBy([&] { second.connect(); }).getErrorCode());
    std::vector<char> out(8);
    EXPECT_EQ(static_cast<uint32_t>(EINVAL),
              thrownBy([&] {
                  port->IoControlInOut(1, vorn::Pointer<char>(), 0, vorn::StaticPointer<char>(out.data(), 8),
                                       8, vorn::Pointer<vorn::Event>());
              }).getErrorCode());
}

TEST_F(Hsi88UsbTest, DroppedLinkFailsEveryCallUntilTheDriverIsOpenedAnew) {
    std::unique_ptr<vorn::UsbPort> port = open();
    for (const std::string& command : dialogue)
        write(*port, command);
    // The reader first takes the dialogue's answers, then blocks in one more read that the drop
    // must fail.
    std::future<std::string> reader = std::async(std::launch::async, [&] {
        readAll(*port, dialogueAnswers().size());
        return read(*port, 8);
    });
    // Waits until the reader has taken all queued output, so the drop meets the blocking read
    // rather than racing the answers.
    ASSERT_TRUE(device->awaitOutputTaken(std::chrono::minutes(1)));
    device->dropLink();
    // The pending read and a later write both fail with EIO until the port connects again.
    EXPECT_EQ(static_cast<uint32_t>(EIO), thrownBy([&] { reader.get(); }).getErrorCode());
    EXPECT_EQ(static_cast<uint32_t>(EIO), thrownBy([&] { write(*port, "v\r"); }).getErrorCode());
    port->connect();
    // A new link: the device waits for its dialogue again before it reports.
    EXPECT_FALSE(device->isConfigured());
    write(*port, "v\r");
    EXPECT_EQ("SIM-1.0\r", readAll(*port, 8));
}

TEST_F(Hsi88UsbTest, ClosingTheDriverForgetsTheLink) {
    std::unique_ptr<vorn::UsbPort> port = open();
    // Leaves an unread s answer and a half command v without its CR.
    write(*port, "s020001\rv");
    port->disconnect();
    port = open();
    // The half command and the unread answer are gone.
    write(*port, "\rt1\r");
    // If v had survived, this CR would complete it and the version would come first. Only the t1
    // answer arrives.
    EXPECT_EQ("t1\r", readAll(*port, 3));
}

// The device on a pseudo-terminal as COM7, reached through the serial port.
class Hsi88ComTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pseudo-terminal must exist before its slave path is published. VORN_COM7 makes
        // SerialPort number 7 open that path.
        ASSERT_EQ(0, link.start());
        ASSERT_EQ(0, vorn::platform::setEnvironmentVariable("VORN_COM7", link.getSlavePath()));
        port.setPortNumber(7);
    }
    void TearDown() override { vorn::platform::removeEnvironmentVariable("VORN_COM7"); }

    void write(std::string bytes) {
        port.write(vorn::StaticPointer<char>(&bytes[0], static_cast<int32_t>(bytes.size())),
                   static_cast<uint32_t>(bytes.size()), vorn::Pointer<vorn::Event>());
    }

    std::string read(uint32_t length) {
        std::vector<char> buffer(length);
        uint32_t count = port.read(vorn::StaticPointer<char>(buffer.data(), static_cast<int32_t>(length)),
                                   length, vorn::Pointer<vorn::Event>());
        return std::string(buffer.data(), count);
    }

    std::shared_ptr<Hsi88Device> device = std::make_shared<Hsi88Device>();
    // link is declared after device, so it is built with the device already constructed.
    Hsi88ComLink link{device};
    vorn::SerialPort port;
};

TEST_F(Hsi88ComTest, ServesTheDialogueOnTheSlave) {
    port.connect();
    port.setReadTimeout(60000);
    for (const std::string& command : dialogue)
        write(command);
    const std::string expected = dialogueAnswers();
    EXPECT_EQ(expected, read(static_cast<uint32_t>(expected.size())));
    EXPECT_EQ(dialogue, device->getCommands());
    device->setContact(3, 8, true);
    // Contact 8 is bit 7, 0x0080.
    EXPECT_EQ("i01030080\r", read(10));
}

TEST_F(Hsi88ComTest, EveryByteValuePassesUnchanged) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    device->sendRaw(all);
    // Raw before the port's own set-up: nothing sent before the first open was changed either.
    port.connect();
    port.setReadTimeout(60000);
    EXPECT_EQ(all, read(256));
    write(all);
    // Waits until all 256 bytes have reached the device, then joins its writes, so only the bytes
    // and their order count, not how the line split them.
    ASSERT_TRUE(device->awaitReceived(all.size(), std::chrono::minutes(1)));
    std::string received;
    for (const std::string& chunk : device->getWrites())
        received += chunk;
    EXPECT_EQ(all, received);
}

TEST_F(Hsi88ComTest, DroppedLinkHangsUpAndComesBack) {
    port.connect();
    ASSERT_EQ(0, link.dropLink());
    const vorn::NativeException failure = thrownBy([&] { read(4); });
    // rfind at position 0 returning 0 means the message starts with VornNls message 20.
    EXPECT_EQ(0u, std::string(failure.what()).rfind(vorn::VornNls::msg(20), 0)) << failure.what();
    port.disconnect();
    // The port is closed and opened anew, and the slave path is read from the link again before
    // reconnecting.
    ASSERT_EQ(0, vorn::platform::setEnvironmentVariable("VORN_COM7", link.getSlavePath()));
    port.connect();
    port.setReadTimeout(60000);
    write("v\r");
    EXPECT_EQ("SIM-1.0\r", read(8));
}

TEST(Hsi88ConsoleTest, CommandsReachTheDevice) {
    auto device = std::make_shared<Hsi88Device>();
    int drops = 0;
    // The callback runs on each drop command. Counting its calls shows the one valid drop reached
    // it exactly once.
    Hsi88Console console(device, [&] { ++drops; });
    struct Case {
        std::string line;
        bool valid;
    };
    // A valid line returns true with an empty error, and an invalid one returns false and sets an
    // error. Blank lines and # comments are accepted and do nothing. Module 0 and 256, contact 17,
    // state 2, a five-digit word and a negative delay are refused.
    const Case cases[] = {
        {"", true},
        {"# a comment", true},
        {"contact 3 8 1", true},
        {"contact 3 9 1\r", true},
        {"module 1 ABCD", true},
        {"version HSI-88 V1.2", true},
        {"reply t t\\r", true},
        {"reply cr", true},
        {"delay 0", true},
        {"drop", true},
        {"contact 0 1 1", false},
        {"contact 256 1 1", false},
        {"contact 3 17 1", false},
        {"contact 3 1 2", false},
        {"contact 3 1", false},
        {"module 1 10000", false},
        {"module 1 xyz", false},
        {"reply x abc", false},
        {"reply", false},
        {"raw \\q", false},
        {"delay -5", false},
        {"jump", false},
        {"drop now", false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(c.valid, console.execute(c.line, error)) << c.line;
        EXPECT_EQ(c.valid, error.empty()) << c.line;
    }
    // contact 3 8 1 and contact 3 9 1 (its trailing CR ignored) set bits 7 and 8: 0x0080 | 0x0100
    // = 0x0180.
    EXPECT_EQ(0x0180, device->getContacts(3));
    EXPECT_EQ(0xABCD, device->getContacts(1));
    EXPECT_EQ(1, drops);
    // The replaced t answer and the silenced lone CR, the version with its blanks.
    EXPECT_EQ("t\rHSI-88 V1.2\r", talk(*device, {"\r", "t1\r", "v\r"}));
    std::string error;
    // Only the first space after raw separates the command. The second space belongs to the bytes,
    // and \r is unescaped to a CR.
    EXPECT_TRUE(console.execute("raw  i01\\r", error));
    EXPECT_EQ(" i01\r", device->takeOutput(100));
    EXPECT_FALSE(console.isEnded());
    EXPECT_TRUE(console.execute("quit", error));
    EXPECT_TRUE(console.isEnded());
}

} // namespace

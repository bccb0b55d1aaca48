/*
 * Tests StdOut through its process-wide console and a catalogue held as a service holds one. Most
 * tests install a console over a capturing writer, send through the static msg and compare the
 * captured lines. The fixture sets the catalogue before any console is made and clears the console
 * before the catalogue. Two tests run threads: one keeps replacing the console while others
 * report. The other mixes console messages with logger lines on standard output and checks that no
 * line is broken.
 */
#include "service_frame/StdOut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vorn/core/LanguageCode.h"
#include "vorn/core/Nls.h"
#include "vorn/log/Logger.h"

namespace {

// A service's catalogue as StdOut meets it: the texts these tests write, under ZelService's numbers,
// in English and German. Numbers it does not hold give the library's text for a number past a table.
class ServiceCatalogue : public vorn::Nls {
public:
    // The numbers 1, 11 and 22 show the four-digit padding of the Id attribute.
    enum MessageId : unsigned int { SERVICE_READY = 1, SERVER_STARTED = 11, COMMAND_NOT_SUCCESSFUL = 22 };

    explicit ServiceCatalogue(vorn::LanguageCode code) : vorn::Nls(std::move(code)) {}

    // The language is read at every call, so one catalogue object answers in the code it was made
    // with.
    std::string getMsg(unsigned int id) override {
        bool german = getLanguageCode().toString() == "DE";
        switch (id) {
        case SERVICE_READY:
            return german ? "Der Dienst ist bereit." : "Service is ready.";
        case SERVER_STARTED:
            return german ? "Server an Port %u gestartet." : "Server at Port %u started.";
        case COMMAND_NOT_SUCCESSFUL:
            return german ? "Fehler: Befehl konnte nicht erfolgreich ausgef\xFChrt werden: %s"
                          : "Error: command not successful: %s";
        default:
            // Any other number, such as 1234, gets this text, and StdOut still writes the number
            // it was given.
            return "Message-Id too high!";
        }
    }

    // Held as a service holds its process-wide catalogue.
    static StdOut::Catalogue pNls;
};

StdOut::Catalogue ServiceCatalogue::pNls;

// A catalogue in the language of the code.
vorn::Pointer<vorn::Nls> catalogueFor(const char* code) {
    return vorn::DynamicPointer<vorn::Nls>(new ServiceCatalogue(vorn::LanguageCode(code)));
}

// Keeps the lines instead of writing them to file descriptor 1.
class CapturingWriter : public vorn::LoggerWriter {
public:
    // Locked, because the thread tests write from several threads at once.
    void writeMsg(vorn::Logger::LogLevel, const std::string& line) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }
    // Returns a copy taken under the lock, so callers compare it without racing the writers.
    std::vector<std::string> getLines() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

private:
    std::mutex mutex;
    std::vector<std::string> lines;
};

// As the service start and stop do: a catalogue first, then the console; cleared the other way round.
class StdOutTest : public ::testing::Test {
protected:
    void SetUp() override { ServiceCatalogue::pNls = catalogueFor("EN"); }
    // The console goes first because it holds a reference to the catalogue pointer.
    void TearDown() override {
        StdOut::pStdOut = nullptr;
        ServiceCatalogue::pNls = nullptr;
    }

    // A new console that writes into a capturing writer; the writer lives as long as the fixture.
    CapturingWriter* install(bool xmlMessages) {
        // The fixture's vector owns the writer, so the raw pointer handed back stays valid after
        // the console is replaced in a later round.
        CapturingWriter* writer = new CapturingWriter();
        writers.push_back(vorn::DynamicPointer<vorn::LoggerWriter>(writer));
        StdOut::pStdOut =
            vorn::DynamicPointer<StdOut>(new StdOut(xmlMessages, ServiceCatalogue::pNls, writers.back()));
        return writer;
    }

    std::vector<vorn::Pointer<vorn::LoggerWriter>> writers;
};

TEST_F(StdOutTest, MessagesInBothModes) {
    // The < and & show that XML mode escapes the detail while plain mode writes it unchanged.
    const std::string detail = "a<b&c";
    struct Case {
        bool xml;
        StdOut::MessageType type;
        unsigned int id;
        std::string line;
    };
    const Case cases[] = {
        {false, StdOut::INFO, ServiceCatalogue::SERVICE_READY, "Service is ready."},
        {true, StdOut::INFO, ServiceCatalogue::SERVICE_READY,
         "<Message Id=\"0001\" Type=\"0\">Service is ready.</Message>"},
        {false, StdOut::INFO, ServiceCatalogue::SERVER_STARTED, "Server at Port 51400 started."},
        {true, StdOut::INFO, ServiceCatalogue::SERVER_STARTED,
         "<Message Id=\"0011\" Type=\"0\">Server at Port 51400 started.</Message>"},
        {false, StdOut::ERROR, ServiceCatalogue::COMMAND_NOT_SUCCESSFUL,
         "Error: command not successful: a<b&c"},
        {true, StdOut::ERROR, ServiceCatalogue::COMMAND_NOT_SUCCESSFUL,
         "<Message Id=\"0022\" Type=\"2\">Error: command not successful: a&lt;b&amp;c</Message>"},
        // Past the table: the catalogue's own text, the number as given.
        {true, StdOut::ERROR, 1234, "<Message Id=\"1234\" Type=\"2\">Message-Id too high!</Message>"},
    };
    for (const Case& c : cases) {
        CapturingWriter* writer = install(c.xml);
        // The server text formats a %u, so it gets an unsigned value; the others get a C string,
        // which the ready text simply does not use.
        if (c.id == ServiceCatalogue::SERVER_STARTED) {
            StdOut::msg(c.type, c.id, 51400u);
        } else {
            StdOut::msg(c.type, c.id, detail.c_str());
        }
        // Each round installs a fresh writer, so exactly one line is expected.
        EXPECT_EQ(writer->getLines(), std::vector<std::string>{c.line})
            << (c.xml ? "xml " : "plain ") << c.id;
    }
}

TEST_F(StdOutTest, XmlLinesPassUnchangedInBothModes) {
    for (bool xml : {false, true}) {
        CapturingWriter* writer = install(xml);
        StdOut::pStdOut->xmlMsg("<X/>");
        EXPECT_EQ(writer->getLines(), std::vector<std::string>{"<X/>"}) << xml;
    }
}

// The console was made while the catalogue was English; the German line shows that StdOut reads
// the catalogue again at each message.
TEST_F(StdOutTest, FormatsFromTheCatalogueOfTheMoment) {
    CapturingWriter* writer = install(true);
    ServiceCatalogue::pNls = catalogueFor("DE");
    StdOut::msg(StdOut::INFO, ServiceCatalogue::SERVICE_READY);
    EXPECT_EQ(writer->getLines(),
              std::vector<std::string>{"<Message Id=\"0001\" Type=\"0\">Der Dienst ist bereit.</Message>"});
}

TEST_F(StdOutTest, NothingIsWrittenWithoutAConsole) {
    CapturingWriter* writer = install(false);
    // The writer stays alive in the fixture, so an empty list shows that the message was dropped,
    // not lost with the writer.
    StdOut::pStdOut = nullptr;
    StdOut::msg(StdOut::INFO, ServiceCatalogue::SERVICE_READY);
    EXPECT_TRUE(writer->getLines().empty());
}

TEST_F(StdOutTest, ReportingWhileTheConsoleIsReplaced) {
    constexpr int threadCount = 8;
    constexpr int rounds = 2000;
    // One writer is shared by every console the starter makes, so it collects all lines that get
    // through.
    CapturingWriter* writer = new CapturingWriter();
    vorn::Pointer<vorn::LoggerWriter> shared = vorn::DynamicPointer<vorn::LoggerWriter>(writer);
    // Counts the reporting threads still running; the starter loops until it reaches zero.
    std::atomic<int> running{threadCount};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                StdOut::msg(StdOut::INFO, ServiceCatalogue::SERVER_STARTED, 51400u);
            }
            --running;
        });
    }
    // The service start and stop: a new console, then none, again and again.
    std::thread starter([&] {
        // The console exists only briefly in each loop, so most messages are dropped, and how many
        // get through varies.
        while (running.load() > 0) {
            StdOut::pStdOut = vorn::DynamicPointer<StdOut>(new StdOut(false, ServiceCatalogue::pNls, shared));
            StdOut::pStdOut = nullptr;
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    starter.join();
    // The number of lines is not fixed; every line that was written must be complete.
    for (const std::string& line : writer->getLines()) {
        ASSERT_EQ(line, "Server at Port 51400 started.");
    }
}

// Swaps standard output's buffer for a string for the life of the object.
class CoutCapture {
public:
    // Standard output writes into the string until the destructor puts the previous buffer back.
    CoutCapture() : previous(std::cout.rdbuf(buffer.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(previous); }
    std::string text() const { return buffer.str(); }

private:
    std::ostringstream buffer;
    std::streambuf* previous;
};

TEST_F(StdOutTest, ConsoleAndLogLinesNeverMixWithinALine) {
    constexpr int threadCount = 8;
    constexpr int messagesPerThread = 500;
    // Long lines, so that output interleaved inside a line would show as a broken line.
    const std::string detail(200, 'd');
    const std::string consoleLine = "Error: command not successful: " + detail;
    // The check below expects a log line to end in the bracketed logger name followed by its text.
    const std::string logSuffix = "[StdOutTest] " + std::string(200, 'l');

    std::string output;
    {
        CoutCapture capture;
        // The default writer: the one that every logger writes through.
        StdOut::pStdOut = vorn::DynamicPointer<StdOut>(new StdOut(false, ServiceCatalogue::pNls));
        vorn::Logger logger = vorn::Logger::getInstance(vorn::Logger::ALL, "StdOutTest");

        std::mutex mutex;
        std::condition_variable condition;
        // The threads wait on this flag, so that all of them start writing together.
        bool open = false;
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([&, t] {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    condition.wait(lock, [&] { return open; });
                }
                for (int i = 0; i < messagesPerThread; ++i) {
                    // Even threads send console messages and odd ones log, so each kind comes from
                    // 4 of the 8 threads.
                    if (t % 2 == 0) {
                        StdOut::msg(StdOut::ERROR, ServiceCatalogue::COMMAND_NOT_SUCCESSFUL, detail.c_str());
                    } else {
                        logger.error("%s", std::string(200, 'l').c_str());
                    }
                }
            });
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        condition.notify_all();
        for (std::thread& thread : threads) {
            thread.join();
        }
        // Cleared while the capture still redirects standard output.
        StdOut::pStdOut = nullptr;
        output = capture.text();
    }

    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.back(), '\n');
    std::istringstream lines(output);
    std::string line;
    int console = 0;
    int log = 0;
    // Each line must be either the exact console line or a log line that contains ERROR and ends
    // in the expected suffix.
    while (std::getline(lines, line)) {
        if (line == consoleLine) {
            ++console;
        } else if (line.size() > logSuffix.size() &&
                   line.compare(line.size() - logSuffix.size(), logSuffix.size(), logSuffix) == 0 &&
                   line.find("ERROR") != std::string::npos) {
            ++log;
        } else {
            ADD_FAILURE() << "broken line: " << line.substr(0, 80);
        }
    }
    // 8 / 2 threads × 500 messages gives 2000 lines of each kind.
    EXPECT_EQ(console, threadCount / 2 * messagesPerThread);
    EXPECT_EQ(log, threadCount / 2 * messagesPerThread);
}

} // namespace

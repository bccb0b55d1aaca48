/*
 * Tests how Logger formats and routes messages: a layouter builds a line of time stamp,
 * five-character level text, optional bracketed name and message, and a writer receives it. A
 * fixture installs a capturing writer with setDefaultWriter and restores the previous one
 * afterwards. The cases cover level filtering, the 1023-character cut, loggers keeping the
 * defaults current when they are made, writer exceptions reaching the caller, the stamp digits,
 * and whole lines from concurrent loggers on standard output.
 */
#include "vorn/log/Logger.h"
#include "vorn/core/SystemTime.h"
#include "vorn/log/LoggerLayouter.h"
#include "vorn/log/LoggerWriter.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <ctime>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using vorn::Logger;

class CapturingWriter : public vorn::LoggerWriter {
public:
    // Level and text go into parallel vectors, so index i of both belongs to the same message.
    void writeMsg(Logger::LogLevel level, const std::string& line) override {
        levels.push_back(level);
        lines.push_back(line);
    }
    std::vector<Logger::LogLevel> levels;
    std::vector<std::string> lines;
};

class ThrowingWriter : public vorn::LoggerWriter {
public:
    void writeMsg(Logger::LogLevel, const std::string&) override {
        // Used to show that a writer's exception is not caught by Logger.
        throw std::runtime_error("writer failed");
    }
};

class FixedLayouter : public vorn::LoggerLayouter {
public:
    // Ignores the format and arguments; the "fixed " prefix shows which layouter made a line.
    std::string layoutMsg(Logger::LogLevel, const std::string& name, const char*, va_list) override {
        return "fixed " + name;
    }
};

// Forwards through Logger::log, which takes an explicit level and a va_list, so out-of-range
// levels such as -1 and 8 can be logged; the format attribute lets the compiler check the
// arguments.
void logVia(Logger& logger, Logger::LogLevel level, const char* format, ...) VORN_PRINTF_FORMAT(3, 4);
void logVia(Logger& logger, Logger::LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logger.log(level, format, args);
    va_end(args);
}

// True when the text has the time stamp's shape; 'd' in the shape stands for any digit.
bool isTimeStamp(const std::string& text) {
    // 23 characters, as in "2010.01.03 00:05:00,007".
    const std::string shape = "dddd.dd.dd dd:dd:dd,ddd";
    // The length check comes first, so the loop never indexes past text.
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool matches = shape[i] == 'd' ? text[i] >= '0' && text[i] <= '9' : text[i] == shape[i];
        if (!matches) return false;
    }
    return true;
}

// Loggers made inside a test write to the capturing writer; the default writer is restored afterwards.
class LoggerTest : public ::testing::Test {
protected:
    // setDefaultWriter returns the writer it replaces; TearDown puts that back so later tests see
    // the usual writer.
    void SetUp() override { previousWriter = Logger::setDefaultWriter(&writer); }
    void TearDown() override { Logger::setDefaultWriter(previousWriter); }

    // The line without its time stamp and the blank after it.
    std::string afterStamp(size_t i) const { return writer.lines.at(i).substr(24); }

    CapturingWriter writer;
    vorn::LoggerWriter* previousWriter = nullptr;
};

TEST_F(LoggerTest, WritesTheStandardLine) {
    Logger logger = Logger::getInstance(Logger::ERROR, "Event");
    logger.error("wait failed on %s after %d ms", "the timer", 50);
    ASSERT_EQ(1u, writer.lines.size());
    EXPECT_EQ(Logger::ERROR, writer.levels[0]);
    // The stamp fills the first 23 characters and a blank follows, so substr(23) starts with that
    // blank.
    EXPECT_TRUE(isTimeStamp(writer.lines[0].substr(0, 23))) << writer.lines[0];
    EXPECT_EQ(" ERROR [Event] wait failed on the timer after 50 ms", writer.lines[0].substr(23));

    // With no name given, the line has no bracketed part.
    Logger unnamed = Logger::getInstance(Logger::ALL);
    unnamed.warn("plain");
    ASSERT_EQ(2u, writer.lines.size());
    EXPECT_EQ(" WARN plain", afterStamp(1));
}

TEST_F(LoggerTest, PadsTheLevelTextToFiveCharacters) {
    struct Case {
        Logger::LogLevel level;
        const char* text;
    };
    // Level texts are right-aligned to five characters; a level outside the named ones gives five
    // blanks.
    const Case cases[] = {
        {Logger::OFF, "  OFF"},   {Logger::FATAL, "FATAL"}, {Logger::ERROR, "ERROR"},
        {Logger::WARN, " WARN"},  {Logger::INFO, " INFO"},  {Logger::DEBUG, "DEBUG"},
        {Logger::TRACE, "TRACE"}, {Logger::ALL, "  ALL"},   {Logger::LogLevel(-1), "     "}};
    Logger logger(Logger::ALL, "X");
    for (const Case& c : cases) {
        writer.lines.clear();
        // logVia is needed because the named methods cannot log OFF, ALL or -1.
        logVia(logger, c.level, "m");
        ASSERT_EQ(1u, writer.lines.size()) << c.text;
        EXPECT_EQ(std::string(c.text) + " [X] m", afterStamp(0));
    }
}

TEST_F(LoggerTest, WritesOnlyMessagesAtOrBelowItsLevel) {
    struct Case {
        Logger::LogLevel loggerLevel;
        const char* written; // one letter per operation that writes: f e w i d t, O for log(OFF),
                             // N for log(-1), A for log(8)
    };
    // For INFO, fatal, error, warn and info are written, while debug and trace are filtered out.
    // OFF and -1 are written at every logger level here, and level 8 is never written, not even by
    // an ALL logger.
    const Case cases[] = {{Logger::OFF, "ON"},
                          {Logger::FATAL, "fON"},
                          {Logger::ERROR, "feON"},
                          {Logger::INFO, "fewiON"},
                          {Logger::ALL, "fewidtON"}};
    for (const Case& c : cases) {
        writer.lines.clear();
        Logger logger(c.loggerLevel, "");
        logger.fatal("f");
        logger.error("e");
        logger.warn("w");
        logger.info("i");
        logger.debug("d");
        logger.trace("t");
        logVia(logger, Logger::OFF, "O");
        logVia(logger, Logger::LogLevel(-1), "N");
        logVia(logger, Logger::LogLevel(8), "A");
        std::string written;
        // Each message is one letter, so a line's last character shows which call wrote it.
        for (const std::string& line : writer.lines)
            written += line.back();
        EXPECT_EQ(c.written, written) << "logger level " << c.loggerLevel;
    }
}

TEST_F(LoggerTest, CutsMessagesAfter1023CharactersAndAtANul) {
    Logger logger(Logger::ALL, "");
    // 1023 characters fit exactly, and "cd" after 1023 'b's is cut. A %c of 0 puts a NUL after
    // "ab", and the text ends there.
    const std::string exact(1023, 'a');
    const std::string tooLong = std::string(1023, 'b') + "cd";
    logger.info("%s", exact.c_str());
    logger.info("%s", tooLong.c_str());
    logger.info("ab%ccd", 0);
    ASSERT_EQ(3u, writer.lines.size());
    EXPECT_EQ(" INFO " + exact, afterStamp(0));
    EXPECT_EQ(" INFO " + std::string(1023, 'b'), afterStamp(1));
    EXPECT_EQ(" INFO ab", afterStamp(2));
}

TEST_F(LoggerTest, TakesTheDefaultsOfTheMomentItIsMade) {
    Logger before(Logger::ALL, "before");
    // Copied before the layouter changes, so the copy keeps the default layout like before.
    Logger copy = before;
    FixedLayouter layouter;
    vorn::LoggerLayouter* previous = Logger::setDefaultLayouter(&layouter);
    // The layouter is swapped only around the construction of after, so only that logger uses
    // FixedLayouter.
    EXPECT_NE(nullptr, dynamic_cast<vorn::DefaultLoggerLayouter*>(previous));
    Logger after(Logger::ALL, "after");
    EXPECT_EQ(&layouter, Logger::setDefaultLayouter(previous));

    before.info("x");
    copy.info("x");
    after.info("x");
    ASSERT_EQ(3u, writer.lines.size());
    // substr(25) skips the stamp, the blank and the one pad blank of " INFO".
    EXPECT_EQ("INFO [before] x", writer.lines[0].substr(25));
    EXPECT_EQ("INFO [before] x", writer.lines[1].substr(25));
    // The fixed layouter adds no stamp, so the whole line is compared.
    EXPECT_EQ("fixed after", writer.lines[2]);
}

TEST_F(LoggerTest, PassesWriterFailuresToTheCaller) {
    ThrowingWriter throwing;
    // Replaces the fixture's writer; TearDown still restores the one saved in SetUp.
    Logger::setDefaultWriter(&throwing);
    Logger logger(Logger::ERROR, "");
    EXPECT_THROW(logger.error("x"), std::runtime_error);
    // INFO is above ERROR and is dropped before the writer is reached.
    EXPECT_NO_THROW(logger.info("filtered before the writer"));
}

TEST(LoggerTimeStamp, WritesEveryFieldWithFixedDigits) {
    std::tm local{};
    local.tm_year = 2010 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 3;
    local.tm_hour = 0;
    local.tm_min = 5;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    // mktime reads the fields as local time, and tm_isdst -1 lets it decide daylight saving, so
    // the stamp is expected in local time.
    const std::time_t seconds = std::mktime(&local);
    ASSERT_NE(std::time_t(-1), seconds);
    EXPECT_EQ("2010.01.03 00:05:00,007",
              vorn::LoggerLayouter::createTimeStamp(vorn::SystemTime(seconds, 7999)));
}

TEST(LoggerTimeStamp, NowHasTheStampLayout) {
    vorn::DefaultLoggerLayouter layouter;
    EXPECT_TRUE(isTimeStamp(layouter.createTimeStamp())) << layouter.createTimeStamp();
}

// Restores standard output when the test ends, also on failure.
class CoutCapture {
public:
    // buffer is declared before previous, so it is constructed first, as this initialiser needs;
    // rdbuf returns the old buffer for the destructor to restore.
    CoutCapture() : previous(std::cout.rdbuf(buffer.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(previous); }
    std::string text() const { return buffer.str(); }

private:
    std::ostringstream buffer;
    std::streambuf* previous;
};

TEST(DefaultLoggerWriter, KeepsLinesOfConcurrentLoggersWhole) {
    const int linesPerThread = 2000;
    const std::string payloadA(200, 'a');
    const std::string payloadB(200, 'b');
    std::string output;
    {
        CoutCapture capture;
        // Not in the fixture, so both loggers use the real default writer, which writes to the
        // captured std::cout.
        auto logMany = [linesPerThread](const std::string& name, const std::string& payload) {
            Logger logger(Logger::ERROR, name);
            for (int i = 0; i < linesPerThread; ++i)
                logger.error("%s", payload.c_str());
        };
        std::thread a(logMany, "A", payloadA);
        std::thread b(logMany, "B", payloadB);
        a.join();
        b.join();
        // Taken before the capture's destructor restores std::cout.
        output = capture.text();
    }
    std::istringstream lines(output);
    std::string line;
    int countA = 0;
    int countB = 0;
    while (std::getline(lines, line)) {
        // Every line must be one whole message from A or from B; any interleaving inside a line
        // ends in FAIL.
        ASSERT_GE(line.size(), 25u);
        const std::string rest = line.substr(24);
        if (rest == "ERROR [A] " + payloadA) {
            ++countA;
        } else if (rest == "ERROR [B] " + payloadB) {
            ++countB;
        } else {
            FAIL() << "mixed line: " << line;
        }
    }
    EXPECT_EQ(linesPerThread, countA);
    EXPECT_EQ(linesPerThread, countB);
}

} // namespace

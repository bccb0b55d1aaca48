/*
 * Checks LineReader, which reads a stream line by line into a caller's string and reports LINE,
 * TOO_LONG or END. readAll drives one reader to END and turns each result into a string, and the
 * parameterized table compares that list with the expected one. Long lines are written as tokens
 * and expanded when the case runs. The cases show that the line feed is removed but a carriage
 * return is kept. A last line without a line feed still counts. A line over the bound is skipped
 * whole, and reading resumes at the next line.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "vorn/text/LineReader.h"

namespace vorn {
namespace {

// The reader's default bound. A line of exactly this many characters is accepted; one more is too
// long.
const std::size_t kMiB = LineReader::MAX_LINE_LENGTH;

// Every result of reading the whole input, a line as its text, a long one as "<too long>".
std::vector<std::string> readAll(const std::string& input) {
    std::istringstream stream(input);
    LineReader reader(stream);
    std::vector<std::string> results;
    std::string line;
    for (;;) {
        LineReader::Result result = reader.readLine(line);
        if (result == LineReader::Result::END) {
            break;
        }
        results.push_back(result == LineReader::Result::TOO_LONG ? "<too long>" : line);
        // The buffer may not grow much past the bound even for a line of three times the bound, so
        // an overlong line is not buffered whole. The 32 bytes allow some slack.
        EXPECT_LE(line.capacity(), kMiB + 32);
    }
    // A reader that has reported END must keep reporting END.
    EXPECT_EQ(reader.readLine(line), LineReader::Result::END);
    return results;
}

// Long runs of 'x' are written as {M} (the bound), {M+1} and {3M} and made when a case runs: built
// with the table, their megabytes would be made again in every process of the test program, which
// the thread sanitizer makes slow.
struct LineCase {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
};

std::string expanded(std::string text) {
    const std::pair<const char*, std::size_t> runs[] = {{"{M}", kMiB}, {"{M+1}", kMiB + 1}, {"{3M}", 3 * kMiB}};
    for (const auto& run : runs) {
        const std::string token = run.first;
        // The next search starts run.second characters on, past the run just inserted, so the
        // inserted x's are never searched.
        for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + run.second))
            text.replace(at, token.size(), std::string(run.second, 'x'));
    }
    return text;
}

class LineReaderTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReaderTable, ReadsLines) {
    std::vector<std::string> expected;
    for (const std::string& line : GetParam().expected)
        expected.push_back(expanded(line));
    EXPECT_EQ(readAll(expanded(GetParam().input)), expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineReaderTable,
                         ::testing::Values(LineCase{"Empty", "", {}},
                                           LineCase{"Short", "<Get/>\n", {"<Get/>"}},
                                           LineCase{"EmptyLines", "\n\nx\n", {"", "", "x"}},
                                           LineCase{"LastWithoutLineFeed", "a\nb", {"a", "b"}},
                                           LineCase{"CarriageReturnKept", "a\r\n\r\n", {"a\r", "\r"}},
                                           LineCase{"ExactlyTheBound", "{M}\ny\n", {"{M}", "y"}},
                                           LineCase{"BoundAtTheEnd", "{M}", {"{M}"}},
                                           LineCase{"OneOver", "{M+1}\n<Set/>\n", {"<too long>", "<Set/>"}},
                                           LineCase{"FarOver", "{3M}\nok", {"<too long>", "ok"}},
                                           LineCase{"OverAtTheEnd", "a\n{M+1}", {"a", "<too long>"}}),
                         [](const ::testing::TestParamInfo<LineCase>& param) {
                             // Uses each case's name as the test name, so names must be unique
                             // identifiers.
                             return std::string(param.param.name);
                         });

TEST(LineReader, SmallBound) {
    std::istringstream stream("abc\nabcd\nab");
    // With a bound of 3, "abc" still fits. "abcd" gives TOO_LONG and leaves the line empty, and
    // "ab" follows as a normal line.
    LineReader reader(stream, 3);
    std::string line;
    EXPECT_EQ(reader.readLine(line), LineReader::Result::LINE);
    EXPECT_EQ(line, "abc");
    EXPECT_EQ(reader.readLine(line), LineReader::Result::TOO_LONG);
    EXPECT_EQ(line, "");
    EXPECT_EQ(reader.readLine(line), LineReader::Result::LINE);
    EXPECT_EQ(line, "ab");
    EXPECT_EQ(reader.readLine(line), LineReader::Result::END);
    EXPECT_TRUE(stream.eof());
}

} // namespace
} // namespace vorn

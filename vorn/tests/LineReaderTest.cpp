#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "vorn/LineReader.h"

namespace vorn {
namespace {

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
        EXPECT_LE(line.capacity(), kMiB + 32);
    }
    EXPECT_EQ(reader.readLine(line), LineReader::Result::END);
    return results;
}

struct LineCase {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
};

class LineReaderTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReaderTable, ReadsLines) {
    EXPECT_EQ(readAll(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineReaderTable,
    ::testing::Values(
        LineCase{"Empty", "", {}}, LineCase{"Short", "<Get/>\n", {"<Get/>"}},
        LineCase{"EmptyLines", "\n\nx\n", {"", "", "x"}}, LineCase{"LastWithoutLineFeed", "a\nb", {"a", "b"}},
        LineCase{"CarriageReturnKept", "a\r\n\r\n", {"a\r", "\r"}},
        LineCase{"ExactlyTheBound", std::string(kMiB, 'x') + "\ny\n", {std::string(kMiB, 'x'), "y"}},
        LineCase{"BoundAtTheEnd", std::string(kMiB, 'x'), {std::string(kMiB, 'x')}},
        LineCase{"OneOver", std::string(kMiB + 1, 'x') + "\n<Set/>\n", {"<too long>", "<Set/>"}},
        LineCase{"FarOver", std::string(3 * kMiB, 'x') + "\nok", {"<too long>", "ok"}},
        LineCase{"OverAtTheEnd", "a\n" + std::string(kMiB + 1, 'x'), {"a", "<too long>"}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(LineReader, SmallBound) {
    std::istringstream stream("abc\nabcd\nab");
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

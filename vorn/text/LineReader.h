#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace vorn {

// Reads lines from a stream (socket stream, standard input) without ever holding more than a bound:
// a peer that never sends a line feed cannot make the reader grow without limit.
class LineReader {
public:
    enum class Result {
        LINE,     // a line was read
        TOO_LONG, // the line exceeded the bound; its rest is skipped up to its line feed
        END       // the stream has no more lines
    };

    static const std::size_t MAX_LINE_LENGTH = 1024 * 1024;

    explicit LineReader(std::istream& stream, std::size_t maxLength = MAX_LINE_LENGTH);

    // The next line without its line feed (a carriage return stays); a last line without line feed
    // is a line as well. After TOO_LONG, line is empty and the next call goes on with the line that
    // follows the long one.
    Result readLine(std::string& line);

private:
    // Drops characters up to and including the next line feed; false when the stream ended first.
    bool skipRestOfLine();

    std::istream& stream;
    std::size_t maxLength;
    bool skipping = false;
};

} // namespace vorn

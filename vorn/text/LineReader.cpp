#include "vorn/text/LineReader.h"

namespace vorn {

namespace {

using Traits = std::istream::traits_type;

} // namespace

LineReader::LineReader(std::istream& input, std::size_t limit) : stream(input), maxLength(limit) {}

bool LineReader::skipRestOfLine() {
    std::streambuf* buffer = stream.rdbuf();
    for (;;) {
        Traits::int_type c = buffer->sbumpc();
        if (Traits::eq_int_type(c, Traits::eof())) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
    }
}

LineReader::Result LineReader::readLine(std::string& line) {
    line.clear();
    std::istream::sentry ok(stream, true);
    if (!ok) {
        return Result::END;
    }
    std::streambuf* buffer = stream.rdbuf();
    if (skipping) {
        skipping = false;
        if (!skipRestOfLine()) {
            stream.setstate(std::ios_base::eofbit);
            return Result::END;
        }
    }
    for (;;) {
        Traits::int_type c = buffer->sbumpc();
        if (Traits::eq_int_type(c, Traits::eof())) {
            stream.setstate(std::ios_base::eofbit);
            return line.empty() ? Result::END : Result::LINE;
        }
        if (c == '\n') {
            return Result::LINE;
        }
        if (line.size() == maxLength) {
            // Report at once, so that the caller can answer before the rest of the line has arrived.
            line.clear();
            skipping = true;
            return Result::TOO_LONG;
        }
        if (line.size() == line.capacity() && line.capacity() * 2 > maxLength) {
            // A string doubles when it grows; the last step goes to the bound and no further.
            std::string bounded;
            bounded.reserve(maxLength);
            bounded = line;
            line.swap(bounded);
        }
        line += Traits::to_char_type(c);
    }
}

} // namespace vorn

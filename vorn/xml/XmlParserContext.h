#pragma once

#include <istream>
#include <string>

namespace vorn {

// The reading state of one parse: the stream, one character of push-back, and the line and column
// of the last character taken from the stream.
class XmlParserContext {
public:
    explicit XmlParserContext(std::istream& stream);

    // The pushed-back character, or the next one of the stream. A stream that stops delivering
    // characters without raising its end (bad state) ends the parse with XmlUnexpectedEndException.
    char nextChar();
    void pushChar(char c);
    int getPos() const;
    int getLine() const;
    // End of the stream reached and nothing pushed back.
    bool eof() const;

    // The white space read by the last skip.
    std::string& whiteSpace() { return whiteSpaceText; }

private:
    std::string whiteSpaceText;
    bool pushedBack = false;
    char pushedChar = 0;
    std::istream& stream;
    int position = 0;
    int line = 1;
};

} // namespace vorn

#include "bench/support/RequestTemplate.h"

#include <cctype>
#include <stdexcept>

namespace {

// The number at text[at], moving at past it; 0 digits are an error.
uint64_t readNumber(const std::string& text, size_t& at) {
    size_t begin = at;
    uint64_t value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        value = value * 10 + static_cast<uint64_t>(text[at] - '0');
        ++at;
    }
    if (at == begin)
        throw std::invalid_argument("number expected in placeholder at " + std::to_string(begin));
    return value;
}

} // namespace

RequestTemplate::RequestTemplate(const std::string& text) {
    Piece piece;
    size_t at = 0;
    while (at < text.size()) {
        char c = text[at];
        if (c == '}') throw std::invalid_argument("'}' outside a placeholder at " + std::to_string(at));
        if (c != '{') {
            piece.literal += c;
            ++at;
            continue;
        }
        size_t start = at++;
        if (at >= text.size() || (text[at] != 'c' && text[at] != 'k'))
            throw std::invalid_argument("placeholder at " + std::to_string(start) +
                                        " is not {c...} or {k...}");
        piece.placeholder = true;
        piece.connection = text[at++] == 'k';
        bool zero = false;
        if (at < text.size() && text[at] == '/') {
            piece.divisor = readNumber(text, ++at);
            zero = piece.divisor == 0;
        }
        if (at < text.size() && text[at] == '%') {
            piece.modulus = readNumber(text, ++at);
            zero = zero || piece.modulus == 0;
        }
        if (at < text.size() && text[at] == '+') piece.offset = readNumber(text, ++at);
        if (at >= text.size() || text[at] != '}')
            throw std::invalid_argument("placeholder at " + std::to_string(start) + " is not closed");
        if (zero) throw std::invalid_argument("division by 0 in placeholder at " + std::to_string(start));
        ++at;
        pieces.push_back(piece);
        piece = Piece();
    }
    pieces.push_back(piece);
}

std::string RequestTemplate::expand(uint64_t connection, uint64_t counter) const {
    std::string line;
    for (const Piece& piece : pieces) {
        line += piece.literal;
        if (!piece.placeholder) continue;
        uint64_t value = (piece.connection ? connection : counter) / piece.divisor;
        if (piece.modulus != 0) value %= piece.modulus;
        line += std::to_string(value + piece.offset);
    }
    return line;
}

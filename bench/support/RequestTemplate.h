#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A request line with numbers put in per request. A placeholder is "{c}" (the request's counter on its
// connection, from 0) or "{k}" (the connection's number, from 0), optionally followed in this order by
// "/D" (divided by D), "%M" (remainder of M) and "+B" (plus B): "{c%127}" cycles a speed through 0 to
// 126, "{c/127%8+1}" moves on to the next of the addresses 1 to 8 after each cycle.
class RequestTemplate {
public:
    // std::invalid_argument for a brace that does not begin a complete placeholder, or a divisor or
    // modulus of 0.
    explicit RequestTemplate(const std::string& text = std::string());

    std::string expand(uint64_t connection, uint64_t counter) const;

private:
    struct Piece {
        std::string literal;
        // Whether a number follows the literal; which one and how it is changed (modulus 0: none).
        bool placeholder = false;
        bool connection = false;
        uint64_t divisor = 1;
        uint64_t modulus = 0;
        uint64_t offset = 0;
    };

    std::vector<Piece> pieces;
};

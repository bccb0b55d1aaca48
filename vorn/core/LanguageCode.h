#pragma once

#include <cstdint>
#include <string>

namespace vorn {

// The language of a message catalogue: 0 English, 1 German, 2 Dutch.
class LanguageCode {
public:
    LanguageCode();
    LanguageCode(std::string code);
    LanguageCode& operator=(std::string code);

    // "DE" gives 1, "NL" gives 2, anything else 0; blanks and tabs around the code and letter case
    // do not matter.
    static int toCode(std::string code);

    // "EN", "DE" or "NL"; empty for any other index.
    std::string toString() const;
    int32_t getIndex() const;

private:
    int32_t index;
};

} // namespace vorn

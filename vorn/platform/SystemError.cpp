#include "vorn/platform/SystemError.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <netdb.h>

namespace vorn::platform {

namespace {

// Opens the first of the given locales that is installed; (locale_t)0 when none is.
locale_t openLocale(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        locale_t loc = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
        if (loc != static_cast<locale_t>(0)) {
            return loc;
        }
    }
    return static_cast<locale_t>(0);
}

// The locales live for the whole process; they are opened once on first use.
locale_t localeFor(uint32_t languageId) {
    switch (languageId) {
    case 0x0407: {
        static const locale_t german =
            openLocale({"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de_DE.ISO-8859-1", "de_DE@euro"});
        return german;
    }
    case 0x0413: {
        static const locale_t dutch =
            openLocale({"nl_NL.UTF-8", "nl_NL.utf8", "nl_NL", "nl_NL.ISO-8859-1", "nl_NL@euro"});
        return dutch;
    }
    case userDefaultLanguage: {
        static const locale_t user = openLocale({"", "C"});
        return user;
    }
    default: {
        static const locale_t english = openLocale({"C"});
        return english;
    }
    }
}

unsigned char byteAt(const std::string& text, size_t i) {
    return static_cast<unsigned char>(text[i]);
}

// Letters beyond ISO-8859-1 and broken sequences become '?'.
std::string utf8ToLatin1(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = byteAt(text, i);
        size_t follow = lead < 0x80             ? 0
                        : (lead & 0xE0) == 0xC0 ? 1
                        : (lead & 0xF0) == 0xE0 ? 2
                        : (lead & 0xF8) == 0xF0 ? 3
                                                : 4;
        uint32_t codePoint = follow == 0 ? lead : lead & (0x3Fu >> follow);
        size_t k = 1;
        while (follow < 4 && k <= follow && i + k < text.size() && (byteAt(text, i + k) & 0xC0) == 0x80) {
            codePoint = (codePoint << 6) | (byteAt(text, i + k) & 0x3F);
            ++k;
        }
        if (follow == 4 || k <= follow) {
            out += '?';
            ++i;
            continue;
        }
        out += codePoint <= 0xFF ? static_cast<char>(codePoint) : '?';
        i += follow + 1;
    }
    return out;
}

std::string iconvToLatin1(const std::string& text, const char* codeset) {
    iconv_t cd = iconv_open("ISO-8859-1//TRANSLIT", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::string out;
        for (char c : text) {
            out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
        }
        return out;
    }
    std::string in = text;
    std::string out(text.size() * 2 + 16, '\0');
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG || outLeft == 0) {
                break;
            }
            // An unconvertible or broken sequence: mark it and go on.
            *outPtr++ = '?';
            --outLeft;
            ++inPtr;
            --inLeft;
        }
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

std::string toLatin1(const char* text, const char* codeset) {
    std::string in(text);
    if (std::strcmp(codeset, "UTF-8") == 0) {
        return utf8ToLatin1(in);
    }
    if (std::strcmp(codeset, "ISO-8859-1") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0) {
        return in;
    }
    return iconvToLatin1(in, codeset);
}

std::string trim(const std::string& text) {
    const char* set = " \n\r";
    size_t first = text.find_first_not_of(set);
    if (first == std::string::npos) {
        return std::string();
    }
    size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

} // namespace

int32_t lastError() {
    return errno;
}

std::string systemErrorText(uint32_t code, uint32_t languageId) {
    // glibc names every code it knows; for any other it only makes up "Unknown error n".
    if (code > static_cast<uint32_t>(INT_MAX) || strerrorname_np(static_cast<int>(code)) == nullptr) {
        return std::string();
    }
    locale_t loc = localeFor(languageId);
    if (loc == static_cast<locale_t>(0)) {
        return std::string();
    }
    return trim(toLatin1(strerror_l(static_cast<int>(code), loc), nl_langinfo_l(CODESET, loc)));
}

std::string resolverErrorText(int32_t eaiCode) {
    locale_t loc = localeFor(userDefaultLanguage);
    std::string text;
    if (loc != static_cast<locale_t>(0)) {
        // gai_strerror translates through the thread's locale; switch it only for this call.
        locale_t previous = uselocale(loc);
        text = trim(toLatin1(gai_strerror(eaiCode), nl_langinfo_l(CODESET, loc)));
        uselocale(previous);
    } else {
        text = trim(toLatin1(gai_strerror(eaiCode), "ANSI_X3.4-1968"));
    }
    return text;
}

} // namespace vorn::platform

#pragma once

#include "vorn/core/GlobalPointer.h"
#include "vorn/core/LanguageCode.h"
#include "vorn/core/Pointer.h"

#include <cstdarg>
#include <cstddef>
#include <string>

namespace vorn {

// A numbered table of texts in English, German and Dutch. Each catalogue of the system derives from it,
// keeps a class-wide instance of its own and formats its texts by printf conventions.
class Nls {
public:
    // Every entry of a catalogue table is this long, its terminating NUL included.
    static constexpr size_t entrySize = 1024;
    static constexpr int32_t languageCount = 3;

    Nls(LanguageCode language);
    virtual ~Nls();

    LanguageCode getLanguageCode() const;

    // The unformatted text of id in the catalogue's language.
    virtual std::string getMsg(unsigned int id) = 0;

    // Formats the text of id of the given catalogue ("no nls set!" without one); the result is cut to
    // entrySize - 1 characters.
    static std::string msgVl(Pointer<Nls> catalogue, unsigned int id, va_list arguments);

protected:
    // The rules every catalogue's getMsg follows: ids past the table give "Message-Id too high!", a
    // language outside the table falls back to English for good.
    template <size_t Count>
    std::string lookUp(const char (&table)[languageCount][Count][entrySize], unsigned int id) {
        if (id >= Count) {
            return "Message-Id too high!";
        }
        if (language.getIndex() < 0 || language.getIndex() >= languageCount) {
            language = "EN";
        }
        return table[language.getIndex()][id];
    }

    // The class-wide msg of a catalogue: the global instance, made in English on first use, formats
    // the text.
    template <class Catalogue>
    static std::string msgFromGlobal(GlobalPointer<Pointer<Nls>>& global, unsigned int id,
                                     va_list arguments) {
        Pointer<Nls> catalogue = global.getOrCreate(
            [] { return Pointer<Nls>(DynamicPointer<Nls>(new Catalogue(LanguageCode()))); });
        return msgVl(catalogue, id, arguments);
    }

private:
    LanguageCode language;
};

} // namespace vorn

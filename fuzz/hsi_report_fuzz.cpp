// The HSI-88's replies as the codec reads them, on any bytes. The first three bytes are the module
// counts of the three buses; the rest is one reply line. A report is accepted only with every record
// inside the line and naming a configured module; written out again it reads back to the same words;
// every contact of an accepted word has an address on its bus. The dialogue's replies never read
// beyond their line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "zelservice/systems/Hsi88Codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint32_t left = data[0], middle = data[1], right = data[2];
    const unsigned int total = left + middle + right;
    // A copy of exactly the line's size, so that the sanitizer sees any read beyond it.
    const std::vector<char> line(data + 3, data + size);
    const std::string shown = fuzz::text(data + 3, size - 3);

    std::vector<Hsi88Codec::ModuleWord> words;
    const bool valid = Hsi88Codec::decodeReport(line.data(), line.size(), total, words);
    fuzz::check(valid || words.empty(), "a refused report leaves no words", shown);
    if (valid) {
        unsigned int records = 0;
        fuzz::check(Hsi88Codec::decodeHexPair(line.data() + 1, records) && records == words.size(),
                    "one word per record", shown);
        fuzz::check(3 + words.size() * 6 + 1 <= line.size(), "the records fit the line", shown);
        std::string again = "i" + Hsi88Codec::encodeHexPair(static_cast<unsigned char>(words.size()));
        for (const Hsi88Codec::ModuleWord& word : words) {
            fuzz::check(word.module >= 1 && word.module <= total, "a word names a configured module", shown);
            again += Hsi88Codec::encodeHexPair(static_cast<unsigned char>(word.module)) +
                     Hsi88Codec::encodeHexPair(static_cast<unsigned char>(word.contacts >> 8)) +
                     Hsi88Codec::encodeHexPair(static_cast<unsigned char>(word.contacts & 0xFF));
            for (unsigned int bit = 0; bit < 16; ++bit) {
                const Hsi88Codec::ContactAddress contact =
                    Hsi88Codec::contactAddress(word.module, bit, left, middle);
                const std::string bus = contact.bus;
                const uint32_t modules = bus == "left" ? left : bus == "middle" ? middle : right;
                fuzz::check(contact.address >= 1 && contact.address <= modules * 16,
                            "a contact lies on its bus", shown);
            }
        }
        again += "\r";
        std::vector<Hsi88Codec::ModuleWord> reread;
        fuzz::check(Hsi88Codec::decodeReport(again.data(), again.size(), total, reread) && reread == words,
                    "a report written out reads back the same", shown + " / " + again);
    }

    unsigned int confirmed = 0;
    if (Hsi88Codec::decodeModuleReply(line.data(), line.size(), confirmed)) {
        fuzz::check(line.size() == 4 && confirmed <= 255, "a module reply is four characters", shown);
    }
    const std::string version = Hsi88Codec::decodeVersionReply(line.data(), line.size());
    fuzz::check(line.empty() ? version.empty() : version.size() < line.size(),
                "the version leaves out the carriage return", shown);
    return 0;
}

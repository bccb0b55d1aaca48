/*
 * Holds the client library's numbered message catalogue in three languages and formats its entries
 * through one process-wide catalogue pointer. The static msg hands the message number and the
 * caller's variadic arguments to msgFromGlobal, which works with the global pointer. An instance's
 * getMsg answers from the static table by message number. The table's entries follow the MessageId
 * enumeration, so a message's enum value is also its index in every language block, and each block
 * must keep the same order and count.
 */
#include "zel_client/errors/ZelNls.h"

#include <cstdarg>
#include <utility>

namespace zel_client {

// A static of the class, so every exception built through msg in the process takes its text from
// this one catalogue.
vorn::GlobalPointer<vorn::Pointer<vorn::Nls>> ZelNls::pNls;

// Made at level OFF, unlike DigitalSystem's logger, which is made at ERROR.
vorn::Logger ZelNls::logger = vorn::Logger::getInstance(vorn::Logger::OFF, "ZelNls");

// The language code is moved into the base class; this constructor adds no state of its own.
ZelNls::ZelNls(vorn::LanguageCode code) : vorn::Nls(std::move(code)) {}

ZelNls::~ZelNls() = default;

// Passes the whole three-language table and the number to the base class's lookUp; this method
// does not pick the language row itself.
std::string ZelNls::getMsg(unsigned int id) {
    return lookUp(messages, id);
}

// A va_list carries no types, so each %s argument must be a C string and each %u an unsigned int;
// this is why the exceptions pass c_str() rather than a std::string. For example,
// msg(INVALID_SPEED, 130u) under an English catalogue gives "Invalid speed: 130.".
std::string ZelNls::msg(unsigned int id, ...) {
    va_list arguments;
    // va_start needs id, the last named parameter, and va_end has to run before the text is
    // returned.
    va_start(arguments, id);
    // The started list goes to msgFromGlobal, so the arguments are consumed once, by that call,
    // and not read again here.
    std::string text = msgFromGlobal<ZelNls>(pNls, id, arguments);
    va_end(arguments);
    return text;
}

// ISO-8859-1; letters beyond ASCII are escapes, split from the text after them so that no following
// letter is read as a further hex digit. Messages 6 and 7 have no user: connection faults take the
// library catalogue's texts.
// clang-format off
const char ZelNls::messages[languageCount][messageCount][entrySize] = {
    // English
    {
        /*  0 */ "Functiongroup '%s' not supported.",
        /*  1 */ "Invalid system-id:%u.",
        /*  2 */ "Protocol '%s' invalid.",
        /*  3 */ "Xml-attribute '%s' missing.",
        /*  4 */ "Xml-element '%s' missing.",
        /*  5 */ "Zel-service reports: %s",
        /*  6 */ "Communicationerror: %s",
        /*  7 */ "Timeout while waiting for response of zel-service.",
        /*  8 */ "Invalid function-id: %u.",
        /*  9 */ "Invalid speed: %u.",
        /* 10 */ "Invalid speedbase: %u.",
        /* 11 */ "M1 (MM old)",
        /* 12 */ "M2 (MM new)",
        /* 13 */ "M3 (MM 255 Addr. / 28 Steps)",
        /* 14 */ "M4 (MM 255 Addr. / 14 Steps)",
        /* 15 */ "M5 (MM 80 Addr. / 27 Steps)",
        /* 16 */ "D0 (DCC 127 Addr. / 14 Steps)",
        /* 17 */ "D1 (DCC 127 Addr. / 28 Steps)",
        /* 18 */ "D2 (DCC 127 Addr. / 126 Steps)",
        /* 19 */ "D3 (DCC 16127 Addr. / 28 Steps)",
        /* 20 */ "D4 (DCC 16127 Addr. / 126 Steps)",
        /* 21 */ "X0 (Quenor 16383 Addr. / 126 Steps)",
        /* 22 */ "Feedbackbus '%s' invalid.",
        /* 23 */ "left line",
        /* 24 */ "middle line",
        /* 25 */ "right line",
        /* 26 */ "Invalid address: %u.",
        /* 27 */ "Main track",
        /* 28 */ "Programming track",
    },
    // German
    {
        /*  0 */ "Die Funktionsgruppe '%s' wird nicht unterst\xFCtzt.",
        /*  1 */ "System-Id %u ung\xFCltig.",
        /*  2 */ "Protokoll '%s' ung\xFCltig.",
        /*  3 */ "Xml-Attribute '%s' nicht gefunden.",
        /*  4 */ "Xml-Element '%s' nicht gefunden.",
        /*  5 */ "Zel-Dienst meldet: %s",
        /*  6 */ "Kommunikationsfehler: %s",
        /*  7 */ "Zeit\xFC" "berschreitung beim Warten auf die Antwort des Zel-Dienstes.",
        /*  8 */ "Ung\xFCltige Funktions-Id: %u.",
        /*  9 */ "Ung\xFCltige Geschwindigkeit: %u.",
        /* 10 */ "Ung\xFCltige Geschwindigkeitsbasis: %u.",
        /* 11 */ "M1 (MM alt)",
        /* 12 */ "M2 (MM neu)",
        /* 13 */ "M3 (MM 255 Adr. / 28 Fs.)",
        /* 14 */ "M4 (MM 255 Adr. / 14 Fs.)",
        /* 15 */ "M5 (MM 80 Adr. / 27 Fs.)",
        /* 16 */ "D0 (DCC 127 Adr. / 14 Fs.)",
        /* 17 */ "D1 (DCC 127 Adr. / 28 Fs.)",
        /* 18 */ "D2 (DCC 127 Adr. / 126 Fs.)",
        /* 19 */ "D3 (DCC 16127 Adr. / 28 Fs.)",
        /* 20 */ "D4 (DCC 16127 Adr. / 126 Fs.)",
        /* 21 */ "X0 (Quenor 16383 Adr. / 126 Fs.)",
        /* 22 */ "R\xFC" "ckmeldebus '%s' ung\xFCltig.",
        /* 23 */ "Linker Strang",
        /* 24 */ "Mittlerer Strang",
        /* 25 */ "Rechter Strang",
        /* 26 */ "Ung\xFCltige Addresse: %u.",
        /* 27 */ "Hauptgleis",
        /* 28 */ "Programmiergleis",
    },
    // Dutch
    {
        /*  0 */ "De functiegroep '%s' wordt niet ondersteund.",
        /*  1 */ "Systeem-Id %u ongeldig.",
        /*  2 */ "Protocol '%s' ongeldig.",
        /*  3 */ "Xml-attribuut '%s' niet gevonden.",
        /*  4 */ "Xml-element '%s' niet gevonden.",
        /*  5 */ "Zel-service meldt: %s",
        /*  6 */ "Communicatiefout: %s",
        /*  7 */ "Tijdoverschrijding tijdens het wachten op een antwoord van de Zel-service.",
        /*  8 */ "Ongeldige Functie-Id: %u.",
        /*  9 */ "Ongeldige snelheid: %u.",
        /* 10 */ "Ongeldige snelheidsbasis: %u.",
        /* 11 */ "M1 (MM oud)",
        /* 12 */ "M2 (MM nieuw)",
        /* 13 */ "M3 (MM 255 adr. / 28 stap.)",
        /* 14 */ "M4 (MM 255 adr. / 14 stap.)",
        /* 15 */ "M5 (MM 80 adr. / 27 stap.)",
        /* 16 */ "D0 (DCC 127 adr. / 14 stap.)",
        /* 17 */ "D1 (DCC 127 adr. / 28 stap.)",
        /* 18 */ "D2 (DCC 127 adr. / 126 stap.)",
        /* 19 */ "D3 (DCC 16127 adr. / 28 stap.)",
        /* 20 */ "D4 (DCC 16127 adr. / 126 stap.)",
        /* 21 */ "X0 (Quenor 16383 adr. / 126 stap.)",
        /* 22 */ "Terugmeldbus '%s' ongeldig.",
        /* 23 */ "linker buslijn",
        /* 24 */ "middelste buslijn",
        /* 25 */ "rechter buslijn",
        /* 26 */ "Ongeldig adres: %u.",
        /* 27 */ "hoofdspoor",
        /* 28 */ "programmeerspoor",
    },
};
// clang-format on

} // namespace zel_client

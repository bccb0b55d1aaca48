/*
 * Checks the suite's message catalogue: its per-language tables of printf-style texts, the way a
 * language code selects a table, and the texts and formatting the user sees. It also covers ids
 * past the table and SuiteException's message text. Catalogues are built directly from a language
 * code, or installed as the process-wide SuiteNls::pSuiteNls that the static msg and
 * SuiteException read. The fixture clears that pointer around each test, because msg creates an
 * English catalogue when none is installed.
 */
#include "zelsuite/common/SuiteNls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zelsuite/common/SuiteException.h"

namespace {

// Index 0, 1 and 2 are the first index of SuiteNls::messages, as LanguageCodeSelectsTheTable shows
// by mapping "nl" to 2 and "DE" to 1.
const char* const LANGUAGE_NAMES[] = {"English", "German", "Dutch"};
const char* const CODES[] = {"EN", "DE", "NL"};

// Every test starts and ends without a process-wide catalogue, as before the program entry runs.
class SuiteNlsTest : public ::testing::Test {
protected:
    void SetUp() override { SuiteNls::pSuiteNls = nullptr; }
    void TearDown() override { SuiteNls::pSuiteNls = nullptr; }
};

// Installs a catalogue for the code as the process-wide one that the static msg and SuiteException
// use.
void useCatalogue(const char* code) {
    SuiteNls::pSuiteNls =
        vorn::Pointer<vorn::Nls>(vorn::DynamicPointer<vorn::Nls>(new SuiteNls(vorn::LanguageCode(code))));
}

// The printf conversions of a text in order ("%%" is a literal and no conversion).
std::vector<std::string> conversions(const std::string& text) {
    // Skips the flags, width, precision and length characters after each '%' and takes the next
    // character as the conversion. For "%5.2lf%%" this gives {"%5.2lf"}: the second '%' ends at
    // another '%', and i jumps past it. A trailing '%' adds nothing.
    std::vector<std::string> result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() && std::strchr("-+ #0123456789.lhjzt", text[end]) != nullptr) {
            ++end;
        }
        if (end < text.size() && text[end] != '%') {
            result.push_back(text.substr(i, end - i + 1));
        }
        i = end;
    }
    return result;
}

TEST_F(SuiteNlsTest, EveryIdHasATextInEveryLanguageWithTheEnglishPlaceHolders) {
    for (int language = 0; language < vorn::Nls::languageCount; ++language) {
        for (unsigned int id = 0; id < SuiteNls::messageCount; ++id) {
            SCOPED_TRACE(std::string(LANGUAGE_NAMES[language]) + " " + std::to_string(id));
            std::string text = SuiteNls::messages[language][id];
            // Ids 95 and 96 must be empty in every language, and every other id must have a text.
            bool unused = id >= 95 && id <= 96;
            EXPECT_EQ(text.empty(), unused);

            std::vector<std::string> expected = conversions(SuiteNls::messages[0][id]);
            // The translations of this id have one %s while the English text has none, as the
            // check after the loops confirms.
            if (id == SuiteNls::CONFIGFILE_READ_ERROR && language != 0) {
                expected = {"%s"};
            }
            EXPECT_EQ(conversions(text), expected);

            // ISO-8859-1, never UTF-8.
            for (size_t i = 0; i + 1 < text.size(); ++i) {
                unsigned char lead = static_cast<unsigned char>(text[i]);
                unsigned char next = static_cast<unsigned char>(text[i + 1]);
                EXPECT_FALSE((lead == 0xC2 || lead == 0xC3) && next >= 0x80 && next <= 0xBF)
                    << "UTF-8 sequence at byte " << i;
            }
        }
    }
    EXPECT_TRUE(conversions(SuiteNls::messages[0][SuiteNls::CONFIGFILE_READ_ERROR]).empty());
}

TEST_F(SuiteNlsTest, TextsThatTheUserSeesAsGiven) {
    struct Case {
        int language;
        unsigned int id;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "Norvane Suite"},
        {0, 1, "Error while starting the application."},
        {0, 18, "Application error."},
        {0, 78, "Error while opening the configfile: %s"},
        {0, 146, "Cancel"},
        // The given rows verbatim, their slips included.
        {1, 1, "Fehler beim Initialsieren der Anwendung."},
        {2, 1, "Fout tijden het initialiseren van het programma."},
        {1, 17,
         "\xDC"
         "bernehmen"},
        {1, 78,
         "Fehler beim \xD6"
         "ffnen der Konfigurationsdatei: %s"},
        {1, 88,
         "Anzahl Elemente im R\xFC"
         "ckmeldemonitor:"},
        {1, 113, "niederl\xE4ndisch"},
        {2, 29,
         "Er is nog een programma met de Vandrel-poort verbonden. Wilt u de ZelSuite daadwerkelijk "
         "be\xEBindigen?"},
        {2, 110,
         "Vandrel is een virtuele seri\xEBle COM-poort voor het verbinden van besturingsprogramma's, "
         "welke ZEL-2 niet direct ondersteunen."},
        {2, 85, "Duits"},
        {1, 94,
         "Die Einstellungen werden \xFC"
         "bernommen, das Digitalsystem startet neu..."},
    };
    // getMsg of a catalogue built from the code must return the table entry as given.
    for (const Case& c : cases) {
        SuiteNls catalogue{vorn::LanguageCode(CODES[c.language])};
        EXPECT_EQ(catalogue.getMsg(c.id), c.text) << LANGUAGE_NAMES[c.language] << " " << c.id;
    }
    // The umlaut is one byte.
    EXPECT_EQ(static_cast<unsigned char>(SuiteNls::messages[1][113][7]), 0xE4u);
}

TEST_F(SuiteNlsTest, FormattedMessages) {
    struct Case {
        const char* code;
        const char* expected;
    };
    for (const Case& c :
         {Case{"EN", "Digitalsystems at 192.168.0.5"}, Case{"DE", "Digitalsysteme an 192.168.0.5"},
          Case{"NL", "Digitaalsystemen aan 192.168.0.5"}}) {
        useCatalogue(c.code);
        // Id 92 takes a string argument. Id 39 formats an unsigned number and reads the same in
        // all three languages.
        EXPECT_EQ(SuiteNls::msg(92, "192.168.0.5"), c.expected) << c.code;
        EXPECT_EQ(SuiteNls::msg(39, uint32_t{17}), "= 17 (max. 31)") << c.code;
    }
}

TEST_F(SuiteNlsTest, IdsPastTheTableGiveTheSameTextInEveryLanguage) {
    for (const char* code : CODES) {
        SuiteNls catalogue{vorn::LanguageCode(code)};
        // Both ids fall past the table and give the same fixed English text whatever the language.
        EXPECT_EQ(catalogue.getMsg(147), "Message-Id too high!") << code;
        EXPECT_EQ(catalogue.getMsg(1000), "Message-Id too high!") << code;
    }
}

TEST_F(SuiteNlsTest, MsgBeforeAnyCatalogueMakesAnEnglishOne) {
    // With no catalogue installed, msg installs an English SuiteNls as the process-wide one.
    EXPECT_EQ(SuiteNls::msg(SuiteNls::APPLICATION_ERROR), "Application error.");
    vorn::Pointer<vorn::Nls> made = SuiteNls::pSuiteNls.get();
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(made->getLanguageCode().getIndex(), 0);
    EXPECT_NE(dynamic_cast<SuiteNls*>(~made), nullptr);
}

TEST_F(SuiteNlsTest, LanguageCodeSelectsTheTable) {
    struct Case {
        const char* code;
        int language;
    };
    // Leading and trailing blanks and the case of the code are ignored. An unknown or empty code
    // selects the English table.
    for (const Case& c : {Case{"nl", 2}, Case{" DE\t", 1}, Case{"de", 1}, Case{"FR", 0}, Case{"", 0}}) {
        SuiteNls catalogue{vorn::LanguageCode(c.code)};
        EXPECT_EQ(catalogue.getMsg(SuiteNls::APPLICATION_ERROR), SuiteNls::messages[c.language][18])
            << "'" << c.code << "'";
    }
}

TEST_F(SuiteNlsTest, ExceptionTextIsTheArgumentNeverTheFormat) {
    struct Case {
        SuiteException exception;
        const char* code;
        const char* expected;
    };
    // The argument is inserted as text and never used as a format, so "%s%n%s" shows verbatim. An
    // argument for a text without a place holder, such as id 18, is dropped.
    const Case cases[] = {
        {SuiteException(78, "/x/ZelSuite.xml"), "EN", "Error while opening the configfile: /x/ZelSuite.xml"},
        {SuiteException(80), "EN", "Error at configfile. "},
        {SuiteException(78, "%s%n%s"), "EN", "Error while opening the configfile: %s%n%s"},
        // English 79 has no place holder, German has one: the text goes along either way.
        {SuiteException(79), "EN", "Error while reading the configfile."},
        {SuiteException(79, "/x"), "DE", "Fehler beim Lesen der Konfigurationsdatei: /x"},
        {SuiteException(18, "ignored"), "NL", "Er is een fout in het programma opgetreden."},
    };
    for (const Case& c : cases) {
        useCatalogue(c.code);
        EXPECT_EQ(c.exception.getMessage(), c.expected);
    }
    // getMessageId returns the id that the exception was constructed with.
    EXPECT_EQ(SuiteException(81, "p").getMessageId(), 81u);
}

} // namespace

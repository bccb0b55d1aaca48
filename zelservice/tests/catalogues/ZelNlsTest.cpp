/*
 * Tests the ZelNls message catalogue in three parts. First, fixed English, German and Dutch texts
 * that other code compares against. Second, limits that every slot of every language keeps. Third,
 * how the static msg formats through the process-wide catalogue pNls, making an English one when
 * none is set. The fixture clears pNls before and after each test, so no test sees a catalogue
 * left by another.
 */
#include "zelservice/catalogues/ZelNls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/CatalogueText.h"

namespace {

using service_test::conversions;

// A catalogue in the language of the code, held as the services hold theirs.
vorn::Pointer<vorn::Nls> catalogueFor(const char* code) {
    return vorn::DynamicPointer<vorn::Nls>(new ZelNls(vorn::LanguageCode(code)));
}

// Indexed by language index: 0 English, 1 German, 2 Dutch. This matches the codes array and the
// rows of ZelNls::messages.
const char* const LANGUAGE_NAMES[] = {"English", "German", "Dutch"};

// Every catalogue test starts and ends without a process-wide catalogue, as outside a service run.
class ZelNlsTest : public ::testing::Test {
protected:
    void SetUp() override { ZelNls::pNls = nullptr; }
    void TearDown() override { ZelNls::pNls = nullptr; }
};

TEST_F(ZelNlsTest, TextsThatPeersAndTestsRelyOn) {
    struct Case {
        int language;
        unsigned int id;
        const char* text;
    };
    // Several cases keep their place holders, for example 11, 12, 22 and 66 to 68. The comparison
    // is of the raw slots before formatting, so "%u" and "%s" must appear literally.
    const Case cases[] = {
        {0, 1, "Service is ready."},
        {0, 2, "Service has stopped."},
        {0, 7, "Error while reading the configfile."},
        {0, 11, "Server at Port %u started."},
        {0, 12, "Server at Port %u started. Bound at %s"},
        {0, 16, "Client disconnected."},
        {0, 18, "Error: command not supported."},
        {0, 19, "Error: object not supported."},
        {0, 22, "Error: command not successful: %s"},
        {0, 25, "Error: address is invalid."},
        {0, 27, "Error: protocol is invalid."},
        {0, 29, "Error: command not excuted, because the power is off."},
        {0, 65, "Error: the HSI-88 is inactive."},
        {1, 1, "Der Dienst ist bereit."},
        {2, 1, "Service is gestart."},
        {1, 7, "Fehler beim Lesen der Konfigurationsdatei: %s"},
        {2, 7, "Fout tijdens het lezen van het configuratiebestand: %s"},
        {1, 22, "Fehler: Befehl konnte nicht erfolgreich ausgef\xFChrt werden: %s"},
        {2, 22, "Fout: De opdracht kon niet succesvol worden uitgevoerd: %s"},
        {1, 40, "Fehler beim Senden einer Anforderung auf den Zel-Usb-Treiber."},
        {2, 40, "Fout tijdens het zenden van een verzoek aan de Zel-Usb-driver."},
        // Where a decoder state file that did not read went, and why it could not go.
        {0, 66, "The decoderfile that was not read whole is kept as %s"},
        {1, 66, "Die nicht ganz gelesene Decoderdatei ist aufbewahrt als %s"},
        {2, 66, "Het niet volledig gelezen decoderbestand is bewaard als %s"},
        {0, 67, "Error while keeping the decoderfile %s: %s. The decoderstates are not saved."},
        {1, 67, "Fehler beim Aufbewahren der Decoderdatei %s: %s. Die Zust\xE4nde werden nicht gespeichert."},
        {2, 67, "Fout bij het bewaren van het decoderbestand %s: %s. De toestanden worden niet opgeslagen."},
        {0, 68, "The decoderfile was not read whole and stays as it is: %s"},
        {1, 68, "Die Decoderdatei wurde nicht ganz gelesen und bleibt, wie sie ist: %s"},
        {2, 68, "Het decoderbestand is niet volledig gelezen en blijft zoals het is: %s"},
    };
    const char* const codes[] = {"EN", "DE", "NL"};
    for (const Case& c : cases) {
        // A local catalogue is built for each case, so getMsg reads that language's table directly
        // and never touches pNls.
        ZelNls catalogue{vorn::LanguageCode(codes[c.language])};
        EXPECT_EQ(catalogue.getMsg(c.id), c.text) << LANGUAGE_NAMES[c.language] << " " << c.id;
    }
}

// The rest of what every slot keeps is checked with the other catalogues.
TEST_F(ZelNlsTest, EverySlotFitsALineAndTheBannerItsArguments) {
    // Walks every language and every message id. No slot's text may be longer than 94 bytes in any
    // of them.
    for (int language = 0; language < vorn::Nls::languageCount; ++language) {
        for (unsigned int id = 0; id < ZelNls::messageCount; ++id) {
            EXPECT_LE(std::strlen(ZelNls::messages[language][id]), 94u)
                << LANGUAGE_NAMES[language] << " " << id;
        }
    }
    // The English banner must take exactly two strings and then one unsigned, in that order,
    // because msg fills it that way.
    EXPECT_EQ(conversions(ZelNls::messages[0][ZelNls::SERVICE_BANNER]),
              (std::vector<std::string>{"%s", "%s", "%u"}));
    // Slots 54, 55 and 63 must contain no conversions. Formatting them then reads no arguments.
    for (unsigned int unused : {54u, 55u, 63u}) {
        EXPECT_TRUE(conversions(ZelNls::messages[0][unused]).empty()) << unused;
    }
}

TEST_F(ZelNlsTest, MsgWithoutCatalogueMakesAnEnglishOne) {
    // With pNls null, msg creates a catalogue, stores it in pNls and formats 51400 into the %u of
    // the English text.
    EXPECT_EQ(ZelNls::msg(ZelNls::SERVER_STARTED, 51400u), "Server at Port 51400 started.");
    vorn::Pointer<vorn::Nls> made = ZelNls::pNls.get();
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(made->getLanguageCode().getIndex(), 0);
    // The stored catalogue must be a ZelNls whose language index is 0, the English row.
    EXPECT_NE(dynamic_cast<ZelNls*>(~made), nullptr);

    // The catalogue stays: the next message uses the same one.
    ZelNls::msg(ZelNls::SERVICE_READY);
    EXPECT_TRUE(ZelNls::pNls.get() == made);
}

TEST_F(ZelNlsTest, MsgFormatsInTheLanguageOfTheProcessWideCatalogue) {
    ZelNls::pNls = catalogueFor("DE");
    // Once German is set, msg takes the German row. SERVER_STARTED_BOUND fills its %u and then its
    // %s from the arguments in order.
    EXPECT_EQ(ZelNls::msg(ZelNls::SERVER_STARTED, 51400u), "Server an Port 51400 gestartet.");
    EXPECT_EQ(ZelNls::msg(ZelNls::SERVER_STARTED_BOUND, 51400u, "127.0.0.1"),
              "Server an Port 51400 gestartet. Gebunden an 127.0.0.1");
}

} // namespace

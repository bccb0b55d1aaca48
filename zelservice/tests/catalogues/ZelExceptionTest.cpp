/*
 * Tests that ZelException builds its text from the process-wide catalogue at the moment getMessage
 * or what is called. A detail fills the message's place holder, and a message without one drops
 * the detail. The text also follows a language change made after the exception was built. The
 * fixture clears ZelNls::pNls before and after each test, so that no catalogue carries over.
 */
#include "zelservice/catalogues/ZelException.h"

#include <gtest/gtest.h>

#include <string>

#include "zelservice/catalogues/ZelNls.h"

namespace {

// A catalogue in the language of the code, held as the services hold theirs.
vorn::Pointer<vorn::Nls> catalogueFor(const char* code) {
    return vorn::DynamicPointer<vorn::Nls>(new ZelNls(vorn::LanguageCode(code)));
}

class ZelExceptionTest : public ::testing::Test {
protected:
    void SetUp() override { ZelNls::pNls = nullptr; }
    void TearDown() override { ZelNls::pNls = nullptr; }
};

TEST_F(ZelExceptionTest, TextIsTheMessageWithTheDetailInItsPlace) {
    struct Case {
        const char* language;
        ZelException exception;
        const char* text;
    };
    const Case cases[] = {
        {"EN", ZelException(18), "Error: command not supported."},
        {"EN", ZelException(18, "ignored"), "Error: command not supported."},
        {"EN", ZelException(22, "x"), "Error: command not successful: x"},
        {"EN", ZelException(36), "Error while writing the configfile: "},
        // Message 7 has a place holder in German and Dutch only.
        {"EN", ZelException(7, "line 3"), "Error while reading the configfile."},
        {"DE", ZelException(7), "Fehler beim Lesen der Konfigurationsdatei: "},
        {"NL", ZelException(7, "line 3"), "Fout tijdens het lezen van het configuratiebestand: line 3"},
        // A detail with a conversion of its own is text, not format.
        {"EN", ZelException(22, "%s%n%u"), "Error: command not successful: %s%n%u"},
    };
    for (const Case& c : cases) {
        // The catalogue is replaced before each case, because the exception's text is read from
        // whichever catalogue is set at the time.
        ZelNls::pNls = catalogueFor(c.language);
        EXPECT_EQ(c.exception.getMessage(), c.text) << c.language;
        // The text from what must match getMessage in every language.
        EXPECT_STREQ(c.exception.what(), c.text) << c.language;
    }
}

TEST_F(ZelExceptionTest, CaughtAsLibraryExceptionKeepsNumberAndText) {
    try {
        throw ZelException(ZelNls::COMMAND_NOT_SUCCESSFUL, "a<b");
    } catch (vorn::Exception& e) {
        // Caught through the library base, the object is still a ZelException, so its number
        // survives. That number is 22, COMMAND_NOT_SUCCESSFUL.
        ZelException* zel = dynamic_cast<ZelException*>(&e);
        ASSERT_NE(zel, nullptr);
        EXPECT_EQ(zel->getMessageId(), 22u);
        EXPECT_EQ(e.getMessage(), "Error: command not successful: a<b");
        // Reached through std::exception as well, what gives the full text, and the "<" in the
        // detail stays as it is.
        EXPECT_STREQ(static_cast<std::exception&>(e).what(), "Error: command not successful: a<b");
    }
}

TEST_F(ZelExceptionTest, TextFollowsTheLanguageOfTheMomentItIsRead) {
    ZelException exception(ZelNls::SERVICE_READY);
    // With no catalogue set, the English text is produced. The same exception then gives German
    // once the catalogue changes.
    EXPECT_EQ(exception.getMessage(), "Service is ready.");
    ZelNls::pNls = catalogueFor("DE");
    EXPECT_EQ(exception.getMessage(), "Der Dienst ist bereit.");
}

} // namespace

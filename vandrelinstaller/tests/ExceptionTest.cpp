/*
 * Checks Exception and NativeException. what() gives the description, and the same text on
 * repeated calls. The description joins the message, the system's text for the code with
 * surrounding spaces and line breaks trimmed, and "(Errorcode:N)" with N in unsigned decimal. The
 * code defaults to errno at construction.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "FakeSystem.h"
#include "vandrelinstaller/core/NativeException.h"

namespace vandrel_installer {
namespace testing {
namespace {

TEST(ExceptionTest, WhatGivesTheDescriptionAndStaysValid) {
    Exception plain("Plain failure.");
    const char* first = plain.what();
    const char* second = plain.what();
    EXPECT_STREQ(first, "Plain failure.");
    EXPECT_STREQ(second, "Plain failure.");
    EXPECT_EQ(std::string(plain.what()), plain.description());
}

TEST(ExceptionTest, NativeDescriptionWithAndWithoutSystemText) {
    FakeSystem system;
    system.errorTexts[5] = "  Access is denied.\r\n ";
    // A text that is only a line break trims to nothing and adds no text, as the expectation for
    // code 7 shows.
    system.errorTexts[7] = "\r\n";
    NativeException::setTextSource(&system);
    struct Case {
        std::uint32_t code;
        const char* description;
    };
    const Case cases[] = {
        {5, "Error at X. Access is denied. (Errorcode:5)"},
        {9, "Error at X. (Errorcode:9)"},
        {7, "Error at X. (Errorcode:7)"},
        {0xFFFFFFFF, "Error at X. (Errorcode:4294967295)"},
    };
    for (const Case& c : cases) {
        NativeException e("Error at X.", c.code);
        EXPECT_EQ(e.description(), c.description);
        EXPECT_STREQ(e.what(), c.description);
        EXPECT_EQ(e.getCode(), c.code);
    }
    // The global text source is cleared, so later tests see no system text.
    NativeException::setTextSource(nullptr);
    EXPECT_EQ(NativeException("Error at X.", 5).description(), "Error at X. (Errorcode:5)");
}

TEST(ExceptionTest, NativeExceptionTakesTheLastSystemError) {
    errno = 13;
    NativeException e("Error at X.");
    EXPECT_EQ(e.getCode(), 13u);
}

} // namespace
} // namespace testing
} // namespace vandrel_installer

#include "vorn/core/Exception.h"
#include "vorn/core/VornNls.h"
#include "vorn/platform/SystemError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace {

using vorn::ClassCastException;
using vorn::IndexOutOfBoundsException;
using vorn::LanguageCode;
using vorn::NativeException;
using vorn::NetException;
using vorn::NullPointerException;
using vorn::VornNls;

// A code no system names.
constexpr uint32_t unknownCode = 123456;

class ExceptionTest : public ::testing::Test {
protected:
    void SetUp() override { VornNls::pNls = nullptr; }
    void TearDown() override { VornNls::pNls = nullptr; }

    static void useLanguage(const char* code) {
        VornNls::pNls = vorn::DynamicPointer<vorn::Nls>(new VornNls(LanguageCode(code)));
    }
};

// A catalogue that disturbs errno while it hands out a text, as a lookup may do behind the scenes.
class ErrnoClobberingNls : public vorn::Nls {
public:
    ErrnoClobberingNls() : Nls(LanguageCode()) {}
    std::string getMsg(unsigned int id) override {
        errno = ENOSPC;
        return VornNls(LanguageCode()).getMsg(id);
    }
};

TEST_F(ExceptionTest, IndexOutOfBoundsTexts) {
    struct Case {
        int32_t value;
        int32_t limit;
        bool tooHigh;
        const char* text;
    } cases[] = {
        {5, 2, true, "Index is out of bounds. (5 > 2)"},
        {-1, 0, false, "Index is out of bounds. (-1 < 0)"},
        {0, -1, true, "Index is out of bounds. (0 > -1)"},
        {INT32_MIN, 0, false, "Index is out of bounds. (-2147483648 < 0)"},
    };
    for (const Case& c : cases) {
        IndexOutOfBoundsException e(c.value, c.limit, c.tooHigh);
        EXPECT_EQ(e.getMessage(), c.text);
        EXPECT_STREQ(e.what(), c.text);
        EXPECT_EQ(e.getValue(), c.value);
        EXPECT_EQ(e.getLimit(), c.limit);
        EXPECT_EQ(e.isTooHigh(), c.tooHigh);
    }
}

TEST_F(ExceptionTest, PointerExceptionTextsFollowTheCatalogue) {
    EXPECT_STREQ(ClassCastException().what(), "Types of pointers are not compatibel.");
    EXPECT_STREQ(NullPointerException().what(), "Nullpointer is used.");
    useLanguage("DE");
    EXPECT_STREQ(NullPointerException().what(), "Zeiger ist null.");
    EXPECT_STREQ(IndexOutOfBoundsException(3, 2, true).what(), "Index au\xDF"
                                                               "erhalb der zul\xE4ssigen Grenzen. (3 > 2)");
    useLanguage("NL");
    EXPECT_STREQ(ClassCastException().what(), "De pointertypen zijn niet compatibel.");
}

TEST_F(ExceptionTest, CaughtThroughTheRootWithFullText) {
    try {
        throw IndexOutOfBoundsException(5, 2, true);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Index is out of bounds. (5 > 2)");
    }
    try {
        throw NetException(true);
    } catch (const vorn::Exception& e) {
        EXPECT_EQ(e.getMessage(), "Network error. (Startup-error)");
    }
}

TEST_F(ExceptionTest, SystemErrorTexts) {
    struct Case {
        uint32_t code;
        const char* text;
    } cases[] = {
        {5, "System error. Input/output error (Errorcode:5)"},
        {unknownCode, "System error. (Errorcode:123456)"},
        {0x80000000u, "System error. (Errorcode:2147483648)"},
        {0xFFFFFFFFu, "System error. (Errorcode:4294967295)"},
    };
    for (const Case& c : cases) {
        NativeException e(c.code);
        EXPECT_EQ(e.getErrorCode(), c.code);
        EXPECT_STREQ(e.what(), c.text);
    }
    EXPECT_STREQ(NativeException("Port failed.", unknownCode).what(), "Port failed. (Errorcode:123456)");
}

TEST_F(ExceptionTest, NetErrorTexts) {
    EXPECT_STREQ(NetException(true).what(), "Network error. (Startup-error)");
    EXPECT_EQ(NetException(true).getErrorCode(), 0);
    EXPECT_STREQ(NetException(static_cast<int32_t>(unknownCode)).what(), "Network error. (Errorcode:123456)");
    EXPECT_STREQ(NetException(static_cast<int32_t>(0x80000000u)).what(),
                 "Network error. (Errorcode:-2147483648)");

    // The system text follows the user's default language, whatever this machine's is.
    std::string refused = NetException(ECONNREFUSED).what();
    std::string tail = " (Errorcode:" + std::to_string(ECONNREFUSED) + ")";
    ASSERT_GT(refused.size(), 15 + tail.size());
    EXPECT_EQ(refused.substr(0, 15), "Network error. ");
    EXPECT_EQ(refused.substr(refused.size() - tail.size()), tail);
    EXPECT_NE(refused[15], ' ');
}

TEST_F(ExceptionTest, ResolverErrorsCarryTheirCodeAndText) {
    const int32_t nameNotKnown = -2; // EAI_NONAME
    NetException e = NetException::resolverError(nameNotKnown);
    EXPECT_EQ(e.getErrorCode(), nameNotKnown);
    std::string text = e.what();
    std::string tail = " (Errorcode:-2)";
    ASSERT_GT(text.size(), 15 + tail.size());
    EXPECT_EQ(text.substr(0, 15), "Network error. ");
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // The resolver's text, not the errno text of the same number.
    EXPECT_EQ(text.find("No such file"), std::string::npos);
}

TEST_F(ExceptionTest, SystemTextFollowsTheCatalogueLanguage) {
    struct Case {
        const char* code;
        uint32_t languageId;
        const char* message;
    } cases[] = {
        {"EN", 0x0409, "System error."},
        {"DE", 0x0407, "Systemfehler."},
        {"NL", 0x0413, "Systeemfout."},
    };
    for (const Case& c : cases) {
        useLanguage(c.code);
        NativeException e(5u);
        EXPECT_EQ(e.getLanguageId(), c.languageId);
        // The language's own text where its locale is installed, else English.
        std::string systemText = vorn::platform::systemErrorText(5, c.languageId);
        if (systemText.empty()) {
            systemText = "Input/output error";
        }
        EXPECT_EQ(e.getMessage(), std::string(c.message) + " " + systemText + " (Errorcode:5)") << c.code;
    }
    VornNls::pNls = nullptr;
    EXPECT_EQ(NativeException(5u).getLanguageId(), 0x0409u);
}

TEST_F(ExceptionTest, WhatKeepsTheMessageButAsksAgainForTheSystemText) {
    NativeException e(5u);
    std::string first = e.what();
    EXPECT_EQ(std::string(e.what()), first);
    useLanguage("DE");
    std::string systemText = vorn::platform::systemErrorText(5, 0x0407);
    std::string second = e.what();
    EXPECT_EQ(second.substr(0, 14), "System error. ");
    if (!systemText.empty()) {
        EXPECT_EQ(second, "System error. " + systemText + " (Errorcode:5)");
    } else {
        EXPECT_EQ(second, first);
    }
}

TEST_F(ExceptionTest, WhatWithoutGlobalCatalogueIsEnglish) {
    NativeException e(5u);
    VornNls::pNls = nullptr;
    EXPECT_STREQ(e.what(), "System error. Input/output error (Errorcode:5)");
    EXPECT_TRUE(VornNls::pNls.isNull());
}

TEST_F(ExceptionTest, CodelessFormsTakeTheErrorBeforeTheCatalogue) {
    VornNls::pNls = vorn::DynamicPointer<vorn::Nls>(new ErrnoClobberingNls());
    errno = EACCES;
    NativeException native;
    EXPECT_EQ(native.getErrorCode(), static_cast<uint32_t>(EACCES));
    EXPECT_EQ(native.getMessage().substr(0, 13), "System error.");
    errno = EACCES;
    EXPECT_EQ(NativeException(std::string("Port failed.")).getErrorCode(), static_cast<uint32_t>(EACCES));
    errno = ECONNRESET;
    EXPECT_EQ(NetException().getErrorCode(), ECONNRESET);
    errno = ECONNRESET;
    EXPECT_EQ(NetException(false).getErrorCode(), ECONNRESET);
}

TEST_F(ExceptionTest, CopiesKeepEverything) {
    NetException original(static_cast<int32_t>(unknownCode));
    original.what();
    NetException copy = original;
    EXPECT_EQ(copy.getErrorCode(), original.getErrorCode());
    EXPECT_STREQ(copy.what(), original.what());
    IndexOutOfBoundsException index(7, 3, true);
    IndexOutOfBoundsException indexCopy(index);
    EXPECT_STREQ(indexCopy.what(), "Index is out of bounds. (7 > 3)");
}

// The services set and clear the global catalogue while any thread may be making an exception.
TEST_F(ExceptionTest, CatalogueReplacedWhileThreadsThrow) {
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            ++started;
            while (!stop.load()) {
                NativeException native(5u);
                std::string text = native.what();
                EXPECT_FALSE(text.empty());
                IndexOutOfBoundsException index(1, 0, true);
                EXPECT_NE(std::string(index.what()).find("(1 > 0)"), std::string::npos);
            }
        });
    }
    while (started.load() < 4) {
        std::this_thread::yield();
    }
    const char* codes[] = {"DE", "NL", "EN"};
    for (int i = 0; i < 3000; ++i) {
        if (i % 4 == 3) {
            VornNls::pNls = nullptr;
        } else {
            useLanguage(codes[i % 3]);
        }
    }
    stop = true;
    for (std::thread& t : threads) {
        t.join();
    }
}

} // namespace

// What every message catalogue promises, whichever program it belongs to: Latin-1 texts whose
// translations take the arguments of the English text, the same answer for ids past the table, the
// language chosen by its code, a process-wide instance made in English on first use, and results cut
// to what an entry can hold.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CatalogueText.h"
#include "vandrelservice/VandrelNls.h"
#include "vorn/VornNls.h"
#include "zel_client/ZelNls.h"
#include "zelservice/catalogues/ZelNls.h"

namespace {

using service_test::conversions;
using service_test::findUtf8;

using ClientNls = zel_client::ZelNls;
using ServiceNls = ::ZelNls;

const char* const CODES[] = {"EN", "DE", "NL"};

// What sets a catalogue apart: its name in the test output and the ids whose translations name a
// detail (a file, a reason) that the English text leaves out.
template <class Catalogue> struct CatalogueTraits;

template <> struct CatalogueTraits<vorn::VornNls> {
    static constexpr const char* name = "VornNls";
    static std::set<unsigned int> detailOnlyTranslated() { return {31}; }
};

template <> struct CatalogueTraits<ClientNls> {
    static constexpr const char* name = "ClientZelNls";
    static std::set<unsigned int> detailOnlyTranslated() { return {}; }
};

template <> struct CatalogueTraits<ServiceNls> {
    static constexpr const char* name = "ServiceZelNls";
    static std::set<unsigned int> detailOnlyTranslated() { return {ServiceNls::CONFIGFILE_READ_ERROR}; }
};

template <> struct CatalogueTraits<VandrelNls> {
    static constexpr const char* name = "VandrelNls";
    static std::set<unsigned int> detailOnlyTranslated() { return {VandrelNls::CONFIGFILE_READ_ERROR}; }
};

struct CatalogueNames {
    template <class Catalogue> static std::string GetName(int) { return CatalogueTraits<Catalogue>::name; }
};

// Starts all waiting threads at once, so that they meet on the lazy creation.
class StartGate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [this] { return open; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        condition.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool open = false;
};

// Every test starts and ends without a process-wide catalogue, as a program before it sets one.
template <class Catalogue> class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { Catalogue::pNls = nullptr; }
    void TearDown() override { Catalogue::pNls = nullptr; }

    static std::string text(int language, unsigned int id) {
        return Catalogue(vorn::LanguageCode(CODES[language])).getMsg(id);
    }

    static vorn::Pointer<vorn::Nls> catalogueFor(int language) {
        return vorn::DynamicPointer<vorn::Nls>(new Catalogue(vorn::LanguageCode(CODES[language])));
    }

    // The first id whose English text takes no arguments and differs in every translation, so that
    // its text shows the language.
    static unsigned int plainId() {
        for (unsigned int id = 0; id < Catalogue::messageCount; ++id) {
            if (conversions(text(0, id)).empty() && text(1, id) != text(0, id) &&
                text(2, id) != text(0, id)) {
                return id;
            }
        }
        ADD_FAILURE() << "no text without arguments that every language translates";
        return 0;
    }
};

using Catalogues = ::testing::Types<vorn::VornNls, ClientNls, ServiceNls, VandrelNls>;
TYPED_TEST_SUITE(CatalogueTest, Catalogues, CatalogueNames);

TYPED_TEST(CatalogueTest, EverySlotIsLatin1AndTakesTheArgumentsOfItsEnglishText) {
    const std::set<unsigned int> detailOnlyTranslated = CatalogueTraits<TypeParam>::detailOnlyTranslated();
    for (int language = 0; language < vorn::Nls::languageCount; ++language) {
        for (unsigned int id = 0; id < TypeParam::messageCount; ++id) {
            SCOPED_TRACE(std::string(CODES[language]) + " " + std::to_string(id));
            const std::string slot = this->text(language, id);
            EXPECT_FALSE(slot.empty());
            EXPECT_LT(slot.size(), vorn::Nls::entrySize);
            EXPECT_EQ(findUtf8(slot), std::string::npos);

            std::vector<std::string> expected = conversions(this->text(0, id));
            if (detailOnlyTranslated.count(id) != 0) {
                EXPECT_TRUE(expected.empty());
                expected = {"%s"};
            }
            if (language != 0) {
                EXPECT_EQ(conversions(slot), expected);
            }
        }
    }
}

TYPED_TEST(CatalogueTest, IdsPastTheTableGiveTheSameTextInEveryLanguage) {
    const unsigned int last = TypeParam::messageCount - 1;
    for (int language = 0; language < vorn::Nls::languageCount; ++language) {
        SCOPED_TRACE(CODES[language]);
        TypeParam catalogue{vorn::LanguageCode(CODES[language])};
        EXPECT_EQ(catalogue.getMsg(TypeParam::messageCount), "Message-Id too high!");
        EXPECT_EQ(catalogue.getMsg(0xFFFFFFFFu), "Message-Id too high!");
        EXPECT_NE(catalogue.getMsg(last), "Message-Id too high!");

        TypeParam::pNls = this->catalogueFor(language);
        EXPECT_EQ(TypeParam::msg(TypeParam::messageCount), "Message-Id too high!");
        EXPECT_EQ(TypeParam::msg(0xFFFFFFFFu), "Message-Id too high!");
    }
}

TYPED_TEST(CatalogueTest, LanguageCodeSelectsTheTable) {
    struct Case {
        const char* code;
        int language;
    };
    const Case cases[] = {{"de", 1}, {" DE ", 1}, {"NL", 2}, {"\tnl", 2}, {"EN", 0},
                          {"xx", 0}, {"FR", 0},   {"", 0},   {"deu", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.code + "'");
        TypeParam catalogue{vorn::LanguageCode(c.code)};
        EXPECT_EQ(catalogue.getLanguageCode().getIndex(), c.language);
        EXPECT_EQ(catalogue.getLanguageCode().toString(), CODES[c.language]);
        for (unsigned int id = 0; id < TypeParam::messageCount; ++id) {
            EXPECT_EQ(catalogue.getMsg(id), this->text(c.language, id)) << id;
        }
    }
    // The three tables are three languages, not one copied.
    const unsigned int id = this->plainId();
    EXPECT_NE(this->text(1, id), this->text(2, id));
}

TYPED_TEST(CatalogueTest, MsgWithoutCatalogueMakesAnEnglishOneThatStays) {
    const unsigned int id = this->plainId();
    ASSERT_TRUE(TypeParam::pNls.isNull());
    EXPECT_EQ(TypeParam::msg(id), this->text(0, id));
    vorn::Pointer<vorn::Nls> made = TypeParam::pNls.get();
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(made->getLanguageCode().getIndex(), 0);
    EXPECT_NE(dynamic_cast<TypeParam*>(~made), nullptr);

    TypeParam::msg(id);
    EXPECT_TRUE(TypeParam::pNls.get() == made);
}

TYPED_TEST(CatalogueTest, MsgFollowsTheProcessWideCatalogue) {
    const unsigned int id = this->plainId();
    for (int language : {1, 2, 0, 2}) {
        TypeParam::pNls = this->catalogueFor(language);
        EXPECT_EQ(TypeParam::msg(id), this->text(language, id)) << CODES[language];
    }
    TypeParam::pNls = nullptr;
    EXPECT_EQ(TypeParam::msg(id), this->text(0, id));
}

TYPED_TEST(CatalogueTest, LongResultIsCutTo1023Characters) {
    // A text that takes one string and nothing else.
    unsigned int id = TypeParam::messageCount;
    std::string format;
    for (unsigned int candidate = 0; candidate < TypeParam::messageCount && id == TypeParam::messageCount;
         ++candidate) {
        format = this->text(0, candidate);
        if (conversions(format) == std::vector<std::string>{"%s"} && format.find('%') == format.rfind('%')) {
            id = candidate;
        }
    }
    ASSERT_LT(id, TypeParam::messageCount) << "no text that takes one string";

    const std::string detail(2000, 'x');
    std::string expected = format;
    expected.replace(expected.find("%s"), 2, detail);
    const std::string text = TypeParam::msg(id, detail.c_str());
    ASSERT_EQ(text.size(), vorn::Nls::entrySize - 1);
    EXPECT_EQ(text, expected.substr(0, vorn::Nls::entrySize - 1));
}

TYPED_TEST(CatalogueTest, ConcurrentFirstUseMakesOneCatalogue) {
    constexpr int threadCount = 8;
    const unsigned int id = this->plainId();
    StartGate gate;
    std::vector<vorn::Pointer<vorn::Nls>> seen(threadCount);
    std::vector<std::string> texts(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            gate.wait();
            texts[t] = TypeParam::msg(id);
            seen[t] = TypeParam::pNls.get();
        });
    }
    gate.release();
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < threadCount; ++t) {
        EXPECT_EQ(texts[t], this->text(0, id));
        EXPECT_TRUE(seen[t] == seen[0]) << "a second catalogue replaced the first";
    }
}

TYPED_TEST(CatalogueTest, FormattingWhileTheCatalogueIsReplaced) {
    constexpr int threadCount = 8;
    constexpr int rounds = 2000;
    const unsigned int id = this->plainId();
    const std::string english = this->text(0, id);
    const std::string german = this->text(1, id);
    StartGate gate;
    std::atomic<int> running{threadCount};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            gate.wait();
            for (int i = 0; i < rounds; ++i) {
                const std::string text = TypeParam::msg(id);
                if (text != english && text != german) {
                    ++wrong;
                }
            }
            --running;
        });
    }
    // A program's start and stop: set a German catalogue, clear it, again and again.
    std::thread starter([&] {
        gate.wait();
        while (running.load() > 0) {
            TypeParam::pNls = this->catalogueFor(1);
            TypeParam::pNls = nullptr;
        }
    });
    gate.release();
    for (std::thread& thread : threads) {
        thread.join();
    }
    starter.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace

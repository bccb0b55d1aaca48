#include "zelservice/catalogues/ZelNls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A catalogue in the language of the code, held as the services hold theirs.
vorn::Pointer<vorn::Nls> catalogueFor(const char* code) {
    return vorn::DynamicPointer<vorn::Nls>(new ZelNls(vorn::LanguageCode(code)));
}

const char* const LANGUAGE_NAMES[] = {"English", "German", "Dutch"};

// Every catalogue test starts and ends without a process-wide catalogue, as outside a service run.
class ZelNlsTest : public ::testing::Test {
protected:
    void SetUp() override { ZelNls::pNls = nullptr; }
    void TearDown() override { ZelNls::pNls = nullptr; }
};

// The printf conversions of a text in order ("%%" is a literal and no conversion).
std::vector<std::string> conversions(const std::string& text) {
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

TEST_F(ZelNlsTest, TextsThatPeersAndTestsRelyOn) {
    struct Case {
        int language;
        unsigned int id;
        const char* text;
    };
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
    };
    const char* const codes[] = {"EN", "DE", "NL"};
    for (const Case& c : cases) {
        ZelNls catalogue{vorn::LanguageCode(codes[c.language])};
        EXPECT_EQ(catalogue.getMsg(c.id), c.text) << LANGUAGE_NAMES[c.language] << " " << c.id;
    }
}

TEST_F(ZelNlsTest, EverySlotFitsItsArgumentsAndIsLatin1) {
    for (int language = 0; language < vorn::Nls::languageCount; ++language) {
        for (unsigned int id = 0; id < ZelNls::messageCount; ++id) {
            SCOPED_TRACE(std::string(LANGUAGE_NAMES[language]) + " " + std::to_string(id));
            const char* slot = ZelNls::messages[language][id];
            std::string text(slot);
            EXPECT_FALSE(text.empty());
            EXPECT_LE(text.size(), 94u);

            std::vector<std::string> expected = conversions(ZelNls::messages[0][id]);
            if (id == ZelNls::CONFIGFILE_READ_ERROR && language != 0) {
                expected = {"%s"};
            }
            EXPECT_EQ(conversions(text), expected);

            for (size_t i = 0; i + 1 < text.size(); ++i) {
                unsigned char lead = static_cast<unsigned char>(text[i]);
                unsigned char next = static_cast<unsigned char>(text[i + 1]);
                EXPECT_FALSE((lead == 0xC2 || lead == 0xC3) && next >= 0x80 && next <= 0xBF)
                    << "UTF-8 sequence at byte " << i;
            }
        }
    }
    EXPECT_TRUE(conversions(ZelNls::messages[0][ZelNls::CONFIGFILE_READ_ERROR]).empty());
    EXPECT_EQ(conversions(ZelNls::messages[0][ZelNls::SERVICE_BANNER]),
              (std::vector<std::string>{"%s", "%s", "%u"}));
    for (unsigned int unused : {54u, 55u, 63u}) {
        EXPECT_TRUE(conversions(ZelNls::messages[0][unused]).empty()) << unused;
    }
}

TEST_F(ZelNlsTest, IdsPastTheTableGiveTheSameTextInEveryLanguage) {
    for (const char* code : {"EN", "DE", "NL"}) {
        ZelNls catalogue{vorn::LanguageCode(code)};
        EXPECT_EQ(catalogue.getMsg(66), "Message-Id too high!") << code;
        EXPECT_EQ(catalogue.getMsg(1000), "Message-Id too high!") << code;
        EXPECT_EQ(catalogue.getMsg(65), ZelNls::messages[catalogue.getLanguageCode().getIndex()][65]) << code;
    }
}

TEST_F(ZelNlsTest, LanguageCodeSelectsTheTable) {
    struct Case {
        const char* code;
        int language;
    };
    for (const Case& c : {Case{"de", 1}, Case{" DE ", 1}, Case{"NL", 2}, Case{"xx", 0}, Case{"", 0}}) {
        ZelNls catalogue{vorn::LanguageCode(c.code)};
        EXPECT_EQ(catalogue.getMsg(ZelNls::SERVICE_READY), ZelNls::messages[c.language][1])
            << "'" << c.code << "'";
    }
}

TEST_F(ZelNlsTest, MsgWithoutCatalogueMakesAnEnglishOne) {
    EXPECT_EQ(ZelNls::msg(ZelNls::SERVER_STARTED, 51400u), "Server at Port 51400 started.");
    vorn::Pointer<vorn::Nls> made = ZelNls::pNls.get();
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(made->getLanguageCode().getIndex(), 0);
    EXPECT_NE(dynamic_cast<ZelNls*>(~made), nullptr);

    // The catalogue stays: the next message uses the same one.
    ZelNls::msg(ZelNls::SERVICE_READY);
    EXPECT_TRUE(ZelNls::pNls.get() == made);
}

TEST_F(ZelNlsTest, MsgFormatsInTheLanguageOfTheProcessWideCatalogue) {
    ZelNls::pNls = catalogueFor("DE");
    EXPECT_EQ(ZelNls::msg(ZelNls::SERVER_STARTED, 51400u), "Server an Port 51400 gestartet.");
    EXPECT_EQ(ZelNls::msg(ZelNls::SERVER_STARTED_BOUND, 51400u, "127.0.0.1"),
              "Server an Port 51400 gestartet. Gebunden an 127.0.0.1");
}

TEST_F(ZelNlsTest, LongResultIsCutTo1023Characters) {
    std::string detail(2000, 'x');
    std::string text = ZelNls::msg(ZelNls::COMMAND_NOT_SUCCESSFUL, detail.c_str());
    ASSERT_EQ(text.size(), 1023u);
    EXPECT_EQ(text, ("Error: command not successful: " + detail).substr(0, 1023));
}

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

TEST_F(ZelNlsTest, ConcurrentFirstUseMakesOneCatalogue) {
    constexpr int threadCount = 8;
    StartGate gate;
    std::vector<vorn::Pointer<vorn::Nls>> seen(threadCount);
    std::vector<std::string> texts(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            gate.wait();
            texts[t] = ZelNls::msg(ZelNls::SERVER_STARTED, 51400u);
            seen[t] = ZelNls::pNls.get();
        });
    }
    gate.release();
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < threadCount; ++t) {
        EXPECT_EQ(texts[t], "Server at Port 51400 started.");
        EXPECT_TRUE(seen[t] == seen[0]) << "a second catalogue replaced the first";
    }
}

TEST_F(ZelNlsTest, FormattingWhileTheCatalogueIsReplaced) {
    constexpr int threadCount = 8;
    constexpr int rounds = 2000;
    StartGate gate;
    std::atomic<int> running{threadCount};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            gate.wait();
            for (int i = 0; i < rounds; ++i) {
                std::string text = ZelNls::msg(ZelNls::SERVER_STARTED, 51400u);
                if (text != "Server at Port 51400 started." && text != "Server an Port 51400 gestartet.") {
                    ++wrong;
                }
            }
            --running;
        });
    }
    // The service start and stop: set a German catalogue, clear it, again and again.
    std::thread starter([&] {
        gate.wait();
        while (running.load() > 0) {
            ZelNls::pNls = catalogueFor("DE");
            ZelNls::pNls = nullptr;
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

#include "vorn/Nls.h"
#include "tests/support/CatalogueText.h"
#include "vorn/GlobalPointer.h"
#include "vorn/LanguageCode.h"
#include "vorn/VornNls.h"
#include "vorn/platform/SystemError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

namespace {

using service_test::findUtf8;
using vorn::LanguageCode;
using vorn::Nls;
using vorn::VornNls;

const LanguageCode english("EN");
const LanguageCode german("DE");
const LanguageCode dutch("NL");

// Every test leaves the global catalogue as a fresh program has it: unset.
class NlsTest : public ::testing::Test {
protected:
    void SetUp() override { VornNls::pNls = nullptr; }
    void TearDown() override { VornNls::pNls = nullptr; }
};

std::string formatVl(vorn::Pointer<Nls> catalogue, unsigned int id, ...) {
    va_list arguments;
    va_start(arguments, id);
    std::string text = Nls::msgVl(std::move(catalogue), id, arguments);
    va_end(arguments);
    return text;
}

TEST(LanguageCodeTest, CodesAreTrimmedAndCaseFree) {
    struct Case {
        const char* code;
        int32_t index;
    } cases[] = {
        {" de\t", 1}, {"DE", 1},  {"Nl", 2}, {"\t nL \t", 2}, {"en", 0},   {"EN", 0},
        {"", 0},      {" \t", 0}, {"FR", 0}, {"D E", 0},      {"de\n", 0}, {"deu", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LanguageCode::toCode(c.code), c.index) << "'" << c.code << "'";
        EXPECT_EQ(LanguageCode(c.code).getIndex(), c.index) << "'" << c.code << "'";
    }
    LanguageCode code;
    EXPECT_EQ(code.getIndex(), 0);
    code = std::string("nl");
    EXPECT_EQ(code.getIndex(), 2);
}

TEST(LanguageCodeTest, TextForms) {
    EXPECT_EQ(LanguageCode().toString(), "EN");
    EXPECT_EQ(german.toString(), "DE");
    EXPECT_EQ(dutch.toString(), "NL");
}

TEST_F(NlsTest, EntriesAreByteExact) {
    struct Case {
        LanguageCode language;
        unsigned int id;
        const char* text;
    } cases[] = {
        {english, 0, "Index is out of bounds."},
        {english, 3, "Types of pointers are not compatibel."},
        {english, 31, "Error while reading the configfile."},
        {english, 34, "Server at Port %u started. Bound at %s"},
        {english, 70, "Error: DataType is invalid."},
        {german, 0,
         "Index au\xDF"
         "erhalb der zul\xE4ssigen Grenzen."},
        {german, 1, "Systemfehler."},
        {german, 11, "Xml-Fehler: Ung\xFClige Maskierung gefunden."},
        {german, 20, "Fehler beim Zugriff auf die seriellen Schnittstelle."},
        {german, 45,
         "Xml-Fehler: \xDC"
         "berlauf der ManagedObject-Ids."},
        {german, 67, "Die Methode '%s' ist nicht definiert."},
        {dutch, 6, "Ongeldige status voor een thread operation."},
        {dutch, 20, "Fout bij het aanroepen van de serie\xEBle poort."},
        {dutch, 26, "Service is gestart."},
        {dutch, 32, "FOut in het configuratiebestand. %s"},
        {dutch, 43, "Xml-error: Invalid command: %s"},
        {dutch, 54, "Tijdoverschrijding tijdens het wachten op een antwoord van de service."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VornNls(c.language).getMsg(c.id), c.text) << c.language.toString() << " " << c.id;
    }
}

TEST_F(NlsTest, MsgFollowsTheGlobalInstance) {
    std::string before = VornNls::msg(1);
    VornNls::pNls = vorn::DynamicPointer<Nls>(new VornNls(german));
    EXPECT_EQ(VornNls::msg(28, "a.xml"), "Fehler beim \xD6"
                                         "ffnen der Konfigurationsdatei: a.xml");
    EXPECT_EQ(VornNls::msg(33, 4711u), "Server an Port 4711 gestartet.");
    VornNls::pNls = vorn::DynamicPointer<Nls>(new VornNls(dutch));
    EXPECT_EQ(VornNls::msg(34, 80u, "0.0.0.0"), "Server op poort 80 gestart. Gekoppeld aan 0.0.0.0");
    VornNls::pNls = nullptr;
    EXPECT_EQ(VornNls::msg(1), "System error.");
    EXPECT_EQ(before, "System error.");
}

TEST_F(NlsTest, FormattingWithoutCatalogueAndCutting) {
    EXPECT_EQ(formatVl(vorn::Pointer<Nls>(), 0), "no nls set!");
    std::string longText(2000, 'x');
    std::string text = formatVl(vorn::DynamicPointer<Nls>(new VornNls(english)), 36, longText.c_str());
    EXPECT_EQ(text.size(), 1023u);
    EXPECT_EQ(text, "Server error: " + longText.substr(0, 1023 - 14));
    // Texts without conversions ignore arguments.
    EXPECT_EQ(formatVl(vorn::DynamicPointer<Nls>(new VornNls(german)), 35, "ignored"), "Server beendet.");
}

// The system's texts reach users inside exception texts, so they too must be ISO-8859-1 and trimmed,
// whichever locales this machine has.
TEST(SystemErrorTextTest, TextsAreTrimmedLatin1) {
    for (uint32_t languageId : {0x0409u, 0x0407u, 0x0413u, vorn::platform::userDefaultLanguage}) {
        for (uint32_t code = 1; code < 140; ++code) {
            std::string text = vorn::platform::systemErrorText(code, languageId);
            EXPECT_EQ(findUtf8(text), std::string::npos) << languageId << " " << code;
            if (!text.empty()) {
                EXPECT_EQ(std::string(" \n\r").find(text.front()), std::string::npos) << code;
                EXPECT_EQ(std::string(" \n\r").find(text.back()), std::string::npos) << code;
            }
        }
    }
    EXPECT_EQ(vorn::platform::systemErrorText(5, 0x0409), "Input/output error");
    EXPECT_EQ(vorn::platform::systemErrorText(123456, 0x0409), "");
    EXPECT_EQ(vorn::platform::systemErrorText(0xFFFFFFFFu, 0x0409), "");
}

TEST(GlobalPointerTest, ConcurrentFirstUseCreatesOnce) {
    vorn::GlobalPointer<vorn::Pointer<int>> global;
    std::atomic<int> made{0};
    std::atomic<int> waiting{0};
    std::vector<vorn::Pointer<int>> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            ++waiting;
            while (waiting.load() < static_cast<int>(seen.size())) {
                std::this_thread::yield();
            }
            seen[i] = global.getOrCreate([&] {
                ++made;
                return vorn::Pointer<int>(vorn::DynamicPointer<int>(new int(7)));
            });
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(made.load(), 1);
    for (const auto& p : seen) {
        EXPECT_TRUE(p == global.get());
    }
}

TEST(GlobalPointerTest, ReplacedObjectLivesWhileReadersHoldIt) {
    uint32_t holders = vorn::PointerBase::getGlobalReferenceHolderCounter();
    {
        vorn::GlobalPointer<vorn::Pointer<int>> global;
        EXPECT_TRUE(global.isNull());
        global = vorn::DynamicPointer<int>(new int(1));
        vorn::Pointer<int> reader = global.get();
        global = vorn::DynamicPointer<int>(new int(2));
        EXPECT_EQ(*reader, 1);
        EXPECT_EQ(*global.get(), 2);
        global = nullptr;
        EXPECT_TRUE(global.isNull());
        EXPECT_EQ(vorn::PointerBase::getGlobalReferenceHolderCounter(), holders + 1);
        global = reader;
        global.setNull();
        EXPECT_TRUE(global.isNull());
        EXPECT_EQ(*reader, 1);
    }
    EXPECT_EQ(vorn::PointerBase::getGlobalReferenceHolderCounter(), holders);
}

} // namespace

#include "vandrelservice/VandrelNls.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "service_frame/StdOut.h"
#include "vandrelservice/VandrelException.h"
#include "vorn/LoggerWriter.h"

namespace {

vorn::Pointer<vorn::Nls> catalogueFor(const char* code) {
    return vorn::DynamicPointer<vorn::Nls>(new VandrelNls(vorn::LanguageCode(code)));
}

const char* const CODES[] = {"EN", "DE", "NL"};

// Every catalogue test starts and ends without a process-wide catalogue, as outside a service run.
class VandrelNlsTest : public ::testing::Test {
protected:
    void SetUp() override { VandrelNls::pNls = nullptr; }
    void TearDown() override {
        StdOut::pStdOut = nullptr;
        VandrelNls::pNls = nullptr;
    }
};

struct Entry {
    unsigned int id;
    const char* texts[3];
};

// Every entry byte for byte: what control programs and ZelSuite show. ISO-8859-1, escapes for the
// letters beyond ASCII.
const Entry CATALOGUE[] = {
    {0, "%s %s (%u)", "%s %s (%u)", "%s %s (%u)"},
    {1, "Service is ready.", "Der Dienst ist bereit.", "Service is gestart."},
    {2, "Service has stopped.", "Der Dienst wurde beendet.", "Service is gestopt."},
    {3, "Error while opening the configfile: %s",
     "Fehler beim \xD6"
     "ffnen der Konfigurationsdatei: %s",
     "Fout tijdens het openen van het configuratiebestand: %s"},
    {4, "No configdata inside the configfile.",
     "Die Konfigurationsdatei enth\xE4lt keine Konfigurationsdaten.",
     "Geen configuratiegegevens in het configuratiebestand."},
    {5, "Service not started. %s", "Der Dienst wurde nicht gestartet. %s", "Service niet gestart. %s"},
    {6, "Error while reading the configfile.", "Fehler beim Lesen der Konfigurationsdatei: %s",
     "Fout tijdens het lezen van het configuratiebestand: %s"},
    {7, "Error at configfile. %s", "Fehler in der Konfigurationsdatei. %s",
     "Fout in het configuratiebestand. %s"},
    {8, "Connected to zel-service %s at %u.", "Verbunden mit Zel-Dienst %s an %u.",
     "Verbonden met Zel-service %s aan %u."},
    {9, "Disconnected from zel-service.", "Verbindung zum Zel-Dienst getrennt.",
     "Verbinding met Zel-service verbroken."},
    {10, "Vandrel-driver connected at %s: %s", "Verbindung zum Vandrel-Treiber hergestellt an %s: %s",
     "Verbinding met de Vandrel-driver gemaakt met %s: %s"},
    {11, "Vandrel-driver disconnected.", "Verbindung zum Vandrel-Treiber getrennt.",
     "Verbinding met de Vandrel-driver verbroken."},
    {12, "Communicationproblem: %s", "Kommunikationsproblem: %s", "Communicatieprobleem: %s"},
    {13, "No functiongroup power configured.", "Keine Funktionsgruppe Power konfiguriert.",
     "Geen functiegroep Power geconfigureerd."},
    {14, "No functiongroup control configured.", "Keine Funktionsgruppe Control konfiguriert.",
     "Geen functiegroep Control geconfigureerd."},
    {15, "No functiongroup switch configured.", "Keine Funktionsgruppe Switch konfiguriert.",
     "Geen functiegroep Switch geconfigureerd."},
    {16, "No functiongroup feedback configured.", "Keine Funktionsgruppe Feedback konfiguriert.",
     "Geen functiegroep Feedback geconfigureerd."},
    {17, "Error: invalid baud rate.", "Fehler: ungueltige Baudrate.", "Fout: ongeldige baudrate."},
    {18, "The baud rate is %lu.", "Die Baudrate ist %lu.", "De baudrate is %lu."},
    {19, "The baud rate was changed to %lu.", "Die Baudrate wurde auf %lu geaendert.",
     "De baudrate is gewijzigd in %lu."},
    {20, "Error: the max value is smaller than the min value.",
     "Fehler: der Maximalwert ist kleiner als der Minimalwert.",
     "Fout: de maximumwaarde is kleiner dan de minimumwaarde."},
    {21, "Port (1-16) ", "Kontakt (1-16) ", "Contact (1-16) "},
    {22, "Error: %s", "Fehler: %s", "Fout: %s"},
    {23, "Counter not supported.", "Zaehler wird nicht unterstuetzt.", "Teller wordt niet ondersteund."},
    {24, "Timer not supported.", "Timer wird nicht unterstuetzt.", "Timer wordt niet ondersteund."},
    {25, "Cold boot performed.", "Kaltstart ausgefuehrt.", "Koude start uitgevoerd."},
    {26, "Warm boot performed.", "Warmstart ausgefuehrt.", "Warme start uitgevoerd."},
    {27, "Leading CR switched off.", "Fuehrendes CR ausgeschaltet.", "Voorafgaande CR uitgeschakeld."},
    {28, "Leading CR switched on.", "Fuehrendes CR eingeschaltet.", "Voorafgaande CR ingeschakeld."},
    {29, "Error: Address is missing.", "Fehler: Adresse fehlt.", "Fout: adres ontbreekt."},
    {30, "Error: Address is invalid.", "Fehler: Adresse ist ungueltig.", "Fout: adres is ongeldig."},
    {31, "Loco address %lu", "Lokadresse %lu", "Locadres %lu"},
    {32, "Power is on. ", "Spannung eingeschaltet.", "Spanning ingeschakeld."},
    {33, "Stop mode disabled.", "Stoppmodus ausgeschaltet.", "Stopmodus uitgeschakeld."},
    {34, "Stop mode enabled.", "Stoppmodus eingeschaltet.", "Stopmodus ingeschakeld."},
    {35, "No help available.", "Keine Hilfe verfuegbar.", "Geen hulp beschikbaar."},
    {36, "Value set, but not supported.", "Wert gesetzt, aber nicht unterstuetzt.",
     "Waarde ingesteld, maar niet ondersteund."},
    {37, "Speed is invalid.", "Geschwindigkeit ist ungueltig.", "Snelheid is ongeldig."},
    {38, "Direction is invalid.", "Richtung ist ungueltig.", "Richting is ongeldig."},
    {39, "Parameter F%u is invalid.", "Parameter F%u ist ungueltig.", "Parameter F%u is ongeldig."},
    {40, "forwards", "vorwaerts", "voorwaarts"},
    {41, "rearwards", "rueckwaerts", "achterwaarts"},
    {42, "Power is off. ", "Spannung ausgeschaltet.", "Spanning uitgeschakeld."},
    {43, "Value not supported.", "Wert wird nicht unterstuetzt.", "Waarde wordt niet ondersteund."},
    {44, "P50X disabled.", "P50X ausgeschaltet.", "P50X uitgeschakeld."},
    {45, "set.", "gesetzt.", "ingesteld."},
    {46, "Parameter is invalid.", "Parameter ist ungueltig.", "Parameter is ongeldig."},
    {47, "Position is invalid.", "Position ist ungueltig.", "Positie is ongeldig."},
    {48, "State is invalid.", "Zustand ist ungueltig.", "Toestand is ongeldig."},
    {49, "Power not switchable.", "Spannung nicht schaltbar.", "Spanning niet schakelbaar."},
    {50, "Error: Parameter missing.", "Fehler: Parameter fehlt.", "Fout: parameter ontbreekt."},
    {51, "Ok.", "Ok.", "Ok."},
    {52, "Error while writing the configfile: %s", "Fehler beim Schreiben der Konfigurationsdatei: %s",
     "Fout tijdens het schrijven van het configuratiebestand: %s"},
    {53, "Error: invalid emulator.", "Fehler: ungueltiger Emulator.", "Fout: ongeldige emulator."},
    {54, "Error while protocol mapping: %s", "Fehler bei der Protokollzuordnung: %s",
     "Fout bij de protocoltoewijzing: %s"},
    {55, "Error: command not supported.", "Fehler: Befehl nicht unterst\xFCtzt.",
     "Fout: Opdracht wordt niet ondersteund."},
    {56, "Fix against Railware bug active.", "Fix gegen Railware-Bug aktiv.",
     "Fix tegen Railware-bug actief."},
};

TEST_F(VandrelNlsTest, EveryEntryInEveryLanguage) {
    ASSERT_EQ(sizeof CATALOGUE / sizeof CATALOGUE[0], VandrelNls::messageCount);
    for (int language = 0; language < 3; ++language) {
        VandrelNls catalogue{vorn::LanguageCode(CODES[language])};
        for (const Entry& entry : CATALOGUE) {
            EXPECT_EQ(catalogue.getMsg(entry.id), entry.texts[language])
                << CODES[language] << " " << entry.id;
        }
    }
}

TEST_F(VandrelNlsTest, TextsThePeersAndTheEmulatorsRelyOn) {
    struct Case {
        const char* code;
        unsigned int id;
        std::string text;
    };
    const Case cases[] = {
        {"DE", 56, "Fix gegen Railware-Bug aktiv."},
        {"EN", 57, "Message-Id too high!"},
        {"DE", 57, "Message-Id too high!"},
        {"NL", 1000, "Message-Id too high!"},
        {"DE", 3,
         "Fehler beim \xD6"
         "ffnen der Konfigurationsdatei: %s"},
        {"EN", 21, "Port (1-16) "},
        {"DE", 21, "Kontakt (1-16) "},
        {"NL", 21, "Contact (1-16) "},
        {"EN", 32, "Power is on. "},
        {"EN", 42, "Power is off. "},
        {"DE", 32, "Spannung eingeschaltet."},
        {"DE", 42, "Spannung ausgeschaltet."},
        {"NL", 32, "Spanning ingeschakeld."},
        {"NL", 42, "Spanning uitgeschakeld."},
    };
    for (const Case& c : cases) {
        VandrelNls catalogue{vorn::LanguageCode(c.code)};
        EXPECT_EQ(catalogue.getMsg(c.id), c.text) << c.code << " " << c.id;
    }
    EXPECT_EQ(VandrelNls(vorn::LanguageCode("DE")).getMsg(3)[12], '\xD6');
}

TEST_F(VandrelNlsTest, MsgWithoutCatalogueMakesAnEnglishOne) {
    EXPECT_EQ(VandrelNls::msg(VandrelNls::BAUDRATE_IS, 38400ul), "The baud rate is 38400.");
    vorn::Pointer<vorn::Nls> made = VandrelNls::pNls.get();
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(made->getLanguageCode().toString(), "EN");
    EXPECT_NE(dynamic_cast<VandrelNls*>(~made), nullptr);
    // The unsigned long conversions take values beyond 32 bits whole.
    EXPECT_EQ(VandrelNls::msg(VandrelNls::LOCO_ADDRESS, 4294967296ul), "Loco address 4294967296");
}

TEST_F(VandrelNlsTest, MsgFormatsInTheLanguageOfTheProcessWideCatalogue) {
    VandrelNls::pNls = catalogueFor("NL");
    EXPECT_EQ(VandrelNls::msg(VandrelNls::ZELSERVICE_CONNECTED, "127.0.0.1", 51400u),
              "Verbonden met Zel-service 127.0.0.1 aan 51400.");
    EXPECT_EQ(VandrelNls::msg(VandrelNls::BAUDRATE_CHANGED, 2400ul), "De baudrate is gewijzigd in 2400.");
    EXPECT_EQ(VandrelNls::msg(VandrelNls::SERVICE_BANNER, "Vandrel-Service", "2.13", 2017u),
              "Vandrel-Service 2.13 (2017)");
}

TEST_F(VandrelNlsTest, ExceptionTextIsTheMessageWithItsText) {
    struct Case {
        const char* code;
        VandrelException exception;
        const char* text;
    };
    const Case cases[] = {
        {"DE", VandrelException(6), "Fehler beim Lesen der Konfigurationsdatei: "},
        {"EN", VandrelException(6), "Error while reading the configfile."},
        {"EN", VandrelException(3, "/opt/rail/VandrelService.xml"),
         "Error while opening the configfile: /opt/rail/VandrelService.xml"},
        {"EN", VandrelException(53, "ignored"), "Error: invalid emulator."},
        {"EN", VandrelException(7, "Can not convert data. ('70000' -> unsigned short)"),
         "Error at configfile. Can not convert data. ('70000' -> unsigned short)"},
        // A text with conversions of its own is text, not format.
        {"EN", VandrelException(22, "%s%n"), "Error: %s%n"},
    };
    for (const Case& c : cases) {
        VandrelNls::pNls = catalogueFor(c.code);
        EXPECT_EQ(c.exception.getMessage(), c.text) << c.code;
        EXPECT_STREQ(c.exception.what(), c.text) << c.code;
    }
    VandrelNls::pNls = catalogueFor("EN");
    VandrelException invalid(VandrelNls::EMULATOR_INVALID);
    EXPECT_EQ(invalid.getMessageId(), 53u);
    EXPECT_EQ(VandrelNls::msg(VandrelNls::SERVICE_NOT_STARTED, invalid.getMessage().c_str()),
              "Service not started. Error: invalid emulator.");
}

// Keeps the lines instead of writing them to standard output.
class CapturingWriter : public vorn::LoggerWriter {
public:
    void writeMsg(vorn::Logger::LogLevel, const std::string& line) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }
    std::vector<std::string> lines;
    std::mutex mutex;
};

TEST_F(VandrelNlsTest, ConsoleWritesTheServiceMessages) {
    VandrelNls::pNls = catalogueFor("DE");
    CapturingWriter* writer = new CapturingWriter();
    vorn::Pointer<vorn::LoggerWriter> held = vorn::DynamicPointer<vorn::LoggerWriter>(writer);
    StdOut::pStdOut = vorn::DynamicPointer<StdOut>(new StdOut(true, VandrelNls::pNls, held));
    StdOut::msg(StdOut::INFO, VandrelNls::VANDREL_CONNECTED, "/run/user/1000/vandrel/ttyVandrel0",
                "Vandrel 1.0.0.0");
    StdOut::msg(StdOut::ERROR, VandrelNls::PROTOCOL_MAPPING_ERROR, "a<b");
    ASSERT_EQ(writer->lines.size(), 2u);
    EXPECT_EQ(writer->lines[0], "<Message Id=\"0010\" Type=\"0\">Verbindung zum Vandrel-Treiber hergestellt "
                                "an /run/user/1000/vandrel/ttyVandrel0: Vandrel 1.0.0.0</Message>");
    EXPECT_EQ(writer->lines[1], "<Message Id=\"0054\" Type=\"2\">Fehler bei der Protokollzuordnung: "
                                "a&lt;b</Message>");
}

} // namespace

// The texts of the client's faults and its catalogue.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vorn/core/VornNls.h"
#include "vorn/text/DataConverterException.h"
#include "vorn/xml/XmlParser.h"
#include "zel_client/errors/ClientException.h"
#include "zel_client/errors/CommunicationException.h"
#include "zel_client/errors/ResponseTimeoutException.h"
#include "zel_client/errors/ZelFunctionGroupNotSupportedException.h"
#include "zel_client/errors/ZelInvalidAddressException.h"
#include "zel_client/errors/ZelInvalidFeedbackBusException.h"
#include "zel_client/errors/ZelInvalidFunctionIdException.h"
#include "zel_client/errors/ZelInvalidProtocolException.h"
#include "zel_client/errors/ZelInvalidSpeedBaseException.h"
#include "zel_client/errors/ZelInvalidSpeedException.h"
#include "zel_client/errors/ZelInvalidSystemIdException.h"
#include "zel_client/errors/ZelMessage.h"
#include "zel_client/errors/ZelNls.h"
#include "zel_client/errors/ZelServiceException.h"
#include "zel_client/errors/ZelXmlAttributeMissingException.h"
#include "zel_client/errors/ZelXmlElementMissingException.h"
#include "zel_client/model/Version.h"

namespace {

using zel_client::ZelNls;

// Reads one XML text into its main element, so each case can be written as the element the service
// would send. A text that does not parse fails here, before the code under test runs.
vorn::Pointer<vorn::XmlElement> parse(const std::string& text) {
    std::istringstream in(text);
    return vorn::XmlParser().parse(in)->getMainElement();
}

// Builds a catalogue for the given language code. The tests assign it to ZelNls::pNls to choose
// the language that later messages are made in.
vorn::Pointer<vorn::Nls> catalogueFor(const char* code) {
    return vorn::DynamicPointer<vorn::Nls>(new ZelNls(vorn::LanguageCode(code)));
}

// Every test starts and ends without process-wide catalogues, as a program that sets none.
class ClientTextsTest : public ::testing::Test {
protected:
    // Both the client's and the library's process-wide catalogues are cleared. The first message
    // of each test then finds none and has to make one, and no test depends on what an earlier one
    // left.
    void SetUp() override {
        ZelNls::pNls = nullptr;
        vorn::VornNls::pNls = nullptr;
    }
    // Clearing again after the test keeps a German or Dutch catalogue set inside one test from
    // breaking the English texts that later tests expect.
    void TearDown() override {
        ZelNls::pNls = nullptr;
        vorn::VornNls::pNls = nullptr;
    }
};

// The text of what a thrower throws, caught as a client fault; "(none)" when it throws nothing or
// something else.
std::string clientText(const std::function<void()>& thrower, std::string* what = nullptr) {
    // Runs the thrower and returns the caught fault's getMessage. When what is given, it also
    // receives what(), so a caller can check that the two agree. Returning normally, or throwing
    // anything not caught as vorn::ClientException, gives "(none)".
    try {
        thrower();
    } catch (const vorn::ClientException& e) {
        if (what != nullptr) *what = e.what();
        return e.getMessage();
    } catch (...) {
    }
    return "(none)";
}

// Each case names its fault, throws it and gives the English text it must carry. No catalogue is
// set here, so every expected text comes from the English entries.
TEST_F(ClientTextsTest, EveryFaultCarriesItsTextInWhatAndGetMessage) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
        const char* text;
    };
    // Text constructors keep their text verbatim, placeholders included. The number form 54 gives
    // the same text as ResponseTimeoutException. Typed faults fill the catalogue's placeholder:
    // ZelInvalidSpeedException(200) turns "Invalid speed: %u." into "Invalid speed: 200.".
    const Case cases[] = {
        {"ClientException()", [] { throw vorn::ClientException(); }, ""},
        {"ClientException(text)", [] { throw vorn::ClientException(std::string("as given %s")); },
         "as given %s"},
        {"ClientException(54)", [] { throw vorn::ClientException(54u); },
         "Timeout while waiting for response of service."},
        // A number alone has nothing for a placeholder: the message stands as it is.
        {"ClientException(53)", [] { throw vorn::ClientException(53u); }, "Communicationerror: %s"},
        {"CommunicationException(empty)", [] { throw vorn::CommunicationException(""); },
         "Communicationerror: "},
        {"CommunicationException", [] { throw vorn::CommunicationException("Connection refused"); },
         "Communicationerror: Connection refused"},
        {"ResponseTimeoutException", [] { throw vorn::ResponseTimeoutException(); },
         "Timeout while waiting for response of service."},
        {"ZelXmlException", [] { throw zel_client::ZelXmlException("ready %u text"); }, "ready %u text"},
        {"ZelXmlElementMissingException", [] { throw zel_client::ZelXmlElementMissingException("Power"); },
         "Xml-element 'Power' missing."},
        {"ZelXmlAttributeMissingException", [] { throw zel_client::ZelXmlAttributeMissingException("Id"); },
         "Xml-attribute 'Id' missing."},
        {"ZelInvalidSystemIdException", [] { throw zel_client::ZelInvalidSystemIdException(7); },
         "Invalid system-id:7."},
        {"ZelInvalidFeedbackBusException", [] { throw zel_client::ZelInvalidFeedbackBusException("Left"); },
         "Feedbackbus 'Left' invalid."},
        {"ZelFunctionGroupNotSupportedException",
         [] { throw zel_client::ZelFunctionGroupNotSupportedException("Program"); },
         "Functiongroup 'Program' not supported."},
        {"ZelInvalidSpeedException", [] { throw zel_client::ZelInvalidSpeedException(200); },
         "Invalid speed: 200."},
        {"ZelInvalidSpeedBaseException", [] { throw zel_client::ZelInvalidSpeedBaseException(0); },
         "Invalid speedbase: 0."},
        {"ZelInvalidFunctionIdException",
         [] { throw zel_client::ZelInvalidFunctionIdException(4294967295u); },
         "Invalid function-id: 4294967295."},
        {"ZelInvalidAddressException", [] { throw zel_client::ZelInvalidAddressException(321); },
         "Invalid address: 321."},
        {"ZelInvalidProtocolException", [] { throw zel_client::ZelInvalidProtocolException("M9"); },
         "Protocol 'M9' invalid."},
    };
    // Both checks run for every case, so a fault whose what() and getMessage differ fails with its
    // name in the output.
    for (const Case& c : cases) {
        std::string what;
        EXPECT_EQ(clientText(c.thrower, &what), c.text) << c.name;
        EXPECT_EQ(what, c.text) << c.name;
    }
}

// Both faults are caught as ZelXmlException, which shows that each derives from it. If either did
// not, the exception would escape this catch and fail the test.
TEST_F(ClientTextsTest, ReplyShapeFaultsShareTheirBase) {
    try {
        throw zel_client::ZelXmlAttributeMissingException("Errors");
    } catch (const zel_client::ZelXmlException& e) {
        EXPECT_STREQ(e.what(), "Xml-attribute 'Errors' missing.");
    }
    try {
        throw zel_client::ZelXmlElementMissingException("SystemList");
    } catch (const zel_client::ZelXmlException& e) {
        EXPECT_STREQ(e.what(), "Xml-element 'SystemList' missing.");
    }
}

// Switches the catalogue through three languages. A fault's text is fixed when the fault is
// constructed, while ZelNls::msg reads whichever catalogue is set at the moment it is called.
TEST_F(ClientTextsTest, TextsFollowTheCatalogueLanguageAtTheirMaking) {
    // Unset: the first text makes an English catalogue.
    EXPECT_EQ(clientText([] { throw zel_client::ZelInvalidSpeedException(200); }), "Invalid speed: 200.");
    // The catalogue made on demand is left in ZelNls::pNls. Its language index is 0, the index of
    // the EN row in the catalogue table below.
    vorn::Pointer<vorn::Nls> made = ZelNls::pNls.get();
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(made->getLanguageCode().getIndex(), 0);

    // From here on, newly made faults read the German catalogue, as both the missing-element and
    // the invalid-address texts show.
    ZelNls::pNls = catalogueFor("DE");
    zel_client::ZelXmlElementMissingException german("Power");
    EXPECT_EQ(german.getMessage(), "Xml-Element 'Power' nicht gefunden.");
    EXPECT_EQ(clientText([] { throw zel_client::ZelInvalidAddressException(0); }),
              "Ung\xFCltige Addresse: 0.");

    // A text, once made, stays in its language.
    ZelNls::pNls = catalogueFor("NL");
    // The german object keeps the text it was built with under DE. msg on the next line is
    // formatted at call time, so it already answers in Dutch.
    EXPECT_EQ(german.getMessage(), "Xml-Element 'Power' nicht gefunden.");
    EXPECT_EQ(ZelNls::msg(ZelNls::LINE_LEFT), "linker buslijn");

    // The library's own catalogue is separate from ZelNls. Setting it to German changes the
    // communication and timeout texts even though the client catalogue is still Dutch. Here the
    // timeout text is nested as the communication fault's argument.
    vorn::VornNls::pNls = vorn::DynamicPointer<vorn::Nls>(new vorn::VornNls(vorn::LanguageCode("DE")));
    // clang-format off
    EXPECT_EQ(vorn::CommunicationException(vorn::ResponseTimeoutException().getMessage()).getMessage(),
              "Kommunikationsfehler: Zeit\xFC" "berschreitung beim Warten auf die Antwort des Dienstes.");
    // clang-format on
}

// ZelMessage reads the Id attribute as a number and takes the element's text. Leading zeros
// ("0018" gives 18) and surrounding blanks (" 42 " gives 42) are accepted. The element's own name
// is not checked. Only the text before a child element is taken ("First").
TEST_F(ClientTextsTest, MessageElementsOfErrorAnswers) {
    struct Case {
        const char* element;
        unsigned int id;
        const char* text;
    };
    for (const Case& c :
         {Case{"<Message Id=\"0018\">Error</Message>", 18, "Error"}, Case{"<Message Id=\"7\"/>", 7, ""},
          Case{"<Other Id=\" 42 \" Type=\"2\">First<Inner/>second</Other>", 42, "First"}}) {
        zel_client::ZelMessage message(parse(c.element));
        EXPECT_EQ(message.getMessageId(), c.id) << c.element;
        EXPECT_EQ(message.getMessageText(), c.text) << c.element;
    }

    // With no Id, the constructor throws the missing-attribute fault, which clientText catches as
    // a client fault.
    EXPECT_EQ(clientText([] { zel_client::ZelMessage(parse("<Message>Error</Message>")); }),
              "Xml-attribute 'Id' missing.");
    // An Id that is not a number fails in the converter instead.
    EXPECT_THROW(zel_client::ZelMessage(parse("<Message Id=\"x1\">Error</Message>")),
                 vorn::DataConverterException);
    // A null element is refused with vorn::NullPointerException rather than being read.
    EXPECT_THROW(zel_client::ZelMessage(vorn::Pointer<vorn::XmlElement>()), vorn::NullPointerException);
}

// A Response with Errors and one Message yields a fault whose text is the catalogue's service
// prefix followed by the message text. The fault also keeps the message and the system id for
// callers.
TEST_F(ClientTextsTest, ErrorAnswerBecomesServiceException) {
    zel_client::ZelServiceException e(parse("<Response Errors=\"1\" System=\"0\"><Message Id=\"0019\">Error: "
                                            "object not supported.</Message></Response>"));
    EXPECT_EQ(e.getMessage(), "Zel-service reports: Error: object not supported.");
    EXPECT_STREQ(e.what(), "Zel-service reports: Error: object not supported.");
    ASSERT_FALSE(e.getZelMessage().isNull());
    // The id "0019" is kept as 19, the same conversion ZelMessage applies on its own.
    EXPECT_EQ(e.getZelMessage()->getMessageId(), 19u);
    EXPECT_EQ(e.getSystemId(), 0u);

    // Its text is made anew each time, in the catalogue's language of that moment.
    ZelNls::pNls = catalogueFor("NL");
    // Unlike the other faults, getMessage and what() format again on each call, so the same object
    // now answers in Dutch.
    EXPECT_EQ(e.getMessage(), "Zel-service meldt: Error: object not supported.");
    EXPECT_STREQ(e.what(), "Zel-service meldt: Error: object not supported.");

    zel_client::ZelServiceException ofSystem(
        parse("<Response Errors=\"1\" System=\"2\"><Message Id=\"65\"/></Response>"));
    EXPECT_EQ(ofSystem.getSystemId(), 2u);
    EXPECT_EQ(ofSystem.getMessage(), "Zel-service meldt: ");
}

// A malformed error answer makes the constructor throw the fault of the reading step that failed,
// not a service fault.
TEST_F(ClientTextsTest, MalformedErrorAnswerGivesTheReadingsFault) {
    struct Case {
        const char* reply;
        const char* text;
    };
    // A missing Message, a missing System attribute and a Message without Id each give their own
    // text. The second case shows that System is required even when the Message is well formed.
    for (const Case& c : {Case{"<Response Errors=\"1\" System=\"0\"/>", "Xml-element 'Message' missing."},
                          Case{"<Response Errors=\"1\"><Message Id=\"1\">x</Message></Response>",
                               "Xml-attribute 'System' missing."},
                          Case{"<Response Errors=\"1\" System=\"0\"><Message>x</Message></Response>",
                               "Xml-attribute 'Id' missing."}}) {
        std::string reply = c.reply;
        EXPECT_EQ(clientText([&] { zel_client::ZelServiceException e(parse(reply)); }), c.text) << reply;
    }
    // A System that is not a number fails in the converter. Two Message children fail the
    // unique-name lookup with vorn::XmlNameNotUniqueException.
    EXPECT_THROW(zel_client::ZelServiceException(
                     parse("<Response Errors=\"1\" System=\"one\"><Message Id=\"1\"/></Response>")),
                 vorn::DataConverterException);
    EXPECT_THROW(
        zel_client::ZelServiceException(
            parse("<Response Errors=\"1\" System=\"0\"><Message Id=\"1\"/><Message Id=\"2\"/></Response>")),
        vorn::XmlNameNotUniqueException);
}

// The table is indexed as [language][message id]. Its rows follow the order of codes below, and
// each row lists its entries in id order.
TEST_F(ClientTextsTest, EveryCatalogueEntryByteForByte) {
    // clang-format off
    const char* const expected[vorn::Nls::languageCount][ZelNls::messageCount] = {
        {"Functiongroup '%s' not supported.",
         "Invalid system-id:%u.",
         "Protocol '%s' invalid.",
         "Xml-attribute '%s' missing.",
         "Xml-element '%s' missing.",
         "Zel-service reports: %s",
         "Communicationerror: %s",
         "Timeout while waiting for response of zel-service.",
         "Invalid function-id: %u.",
         "Invalid speed: %u.",
         "Invalid speedbase: %u.",
         "M1 (MM old)",
         "M2 (MM new)",
         "M3 (MM 255 Addr. / 28 Steps)",
         "M4 (MM 255 Addr. / 14 Steps)",
         "M5 (MM 80 Addr. / 27 Steps)",
         "D0 (DCC 127 Addr. / 14 Steps)",
         "D1 (DCC 127 Addr. / 28 Steps)",
         "D2 (DCC 127 Addr. / 126 Steps)",
         "D3 (DCC 16127 Addr. / 28 Steps)",
         "D4 (DCC 16127 Addr. / 126 Steps)",
         "X0 (Quenor 16383 Addr. / 126 Steps)",
         "Feedbackbus '%s' invalid.",
         "left line",
         "middle line",
         "right line",
         "Invalid address: %u.",
         "Main track",
         "Programming track"},
        {"Die Funktionsgruppe '%s' wird nicht unterst\xFCtzt.",
         "System-Id %u ung\xFCltig.",
         "Protokoll '%s' ung\xFCltig.",
         "Xml-Attribute '%s' nicht gefunden.",
         "Xml-Element '%s' nicht gefunden.",
         "Zel-Dienst meldet: %s",
         "Kommunikationsfehler: %s",
         "Zeit\xFC" "berschreitung beim Warten auf die Antwort des Zel-Dienstes.",
         "Ung\xFCltige Funktions-Id: %u.",
         "Ung\xFCltige Geschwindigkeit: %u.",
         "Ung\xFCltige Geschwindigkeitsbasis: %u.",
         "M1 (MM alt)",
         "M2 (MM neu)",
         "M3 (MM 255 Adr. / 28 Fs.)",
         "M4 (MM 255 Adr. / 14 Fs.)",
         "M5 (MM 80 Adr. / 27 Fs.)",
         "D0 (DCC 127 Adr. / 14 Fs.)",
         "D1 (DCC 127 Adr. / 28 Fs.)",
         "D2 (DCC 127 Adr. / 126 Fs.)",
         "D3 (DCC 16127 Adr. / 28 Fs.)",
         "D4 (DCC 16127 Adr. / 126 Fs.)",
         "X0 (Quenor 16383 Adr. / 126 Fs.)",
         "R\xFC" "ckmeldebus '%s' ung\xFCltig.",
         "Linker Strang",
         "Mittlerer Strang",
         "Rechter Strang",
         "Ung\xFCltige Addresse: %u.",
         "Hauptgleis",
         "Programmiergleis"},
        {"De functiegroep '%s' wordt niet ondersteund.",
         "Systeem-Id %u ongeldig.",
         "Protocol '%s' ongeldig.",
         "Xml-attribuut '%s' niet gevonden.",
         "Xml-element '%s' niet gevonden.",
         "Zel-service meldt: %s",
         "Communicatiefout: %s",
         "Tijdoverschrijding tijdens het wachten op een antwoord van de Zel-service.",
         "Ongeldige Functie-Id: %u.",
         "Ongeldige snelheid: %u.",
         "Ongeldige snelheidsbasis: %u.",
         "M1 (MM oud)",
         "M2 (MM nieuw)",
         "M3 (MM 255 adr. / 28 stap.)",
         "M4 (MM 255 adr. / 14 stap.)",
         "M5 (MM 80 adr. / 27 stap.)",
         "D0 (DCC 127 adr. / 14 stap.)",
         "D1 (DCC 127 adr. / 28 stap.)",
         "D2 (DCC 127 adr. / 126 stap.)",
         "D3 (DCC 16127 adr. / 28 stap.)",
         "D4 (DCC 16127 adr. / 126 stap.)",
         "X0 (Quenor 16383 adr. / 126 stap.)",
         "Terugmeldbus '%s' ongeldig.",
         "linker buslijn",
         "middelste buslijn",
         "rechter buslijn",
         "Ongeldig adres: %u.",
         "hoofdspoor",
         "programmeerspoor"},
    };
    // clang-format on
    const char* const codes[] = {"EN", "DE", "NL"};
    // Each language is built from its code, and every id from 0 to messageCount - 1 is compared. A
    // swapped or missing entry fails with its language and id in the output.
    for (int language = 0; language < vorn::Nls::languageCount; ++language) {
        ZelNls catalogue{vorn::LanguageCode(codes[language])};
        for (unsigned int id = 0; id < ZelNls::messageCount; ++id) {
            EXPECT_EQ(catalogue.getMsg(id), expected[language][id]) << codes[language] << " " << id;
        }
        // The first id past the end gives the fixed out-of-range text, the same in every language.
        EXPECT_EQ(catalogue.getMsg(ZelNls::messageCount), "Message-Id too high!") << codes[language];
    }
    // Pins the byte size of the static message table, so any change to its dimensions or entry
    // width is caught here.
    EXPECT_EQ(sizeof ZelNls::messages, 89088u);
    // Named ids such as PROGRAMMING_TRACK are checked against the same table by constant rather
    // than by index.
    EXPECT_EQ(ZelNls(vorn::LanguageCode("EN")).getMsg(ZelNls::PROGRAMMING_TRACK), "Programming track");
    // An unknown language is English.
    EXPECT_EQ(ZelNls(vorn::LanguageCode("FR")).getMsg(ZelNls::MAIN_TRACK), "Main track");
    // A number past the end passes through the formatting unchanged.
    EXPECT_EQ(ZelNls::msg(1000, 5u), "Message-Id too high!");
}

// Eight threads make their first message at the same moment while no catalogue is set, so the
// on-demand creation runs concurrently. Every thread must get its own correct text, and all must
// end up with the same catalogue object.
TEST_F(ClientTextsTest, FirstMessageOnEightThreadsAtOnce) {
    constexpr int threadCount = 8;
    std::mutex mutex;
    std::condition_variable condition;
    bool open = false;
    std::vector<std::string> texts(threadCount);
    std::vector<vorn::Pointer<vorn::Nls>> seen(threadCount);
    std::vector<std::thread> threads;
    // Each thread waits at the gate until all of them are started, so they reach the first message
    // together rather than one after another.
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Waiting with the open predicate lets a thread that arrives after notify_all pass
                // straight through, and it ignores spurious wakeups.
                condition.wait(lock, [&] { return open; });
            }
            // Each thread uses its index as the system id, so the text also shows that formatting
            // did not mix values between threads: thread 3 must get "Invalid system-id:3.".
            texts[t] = zel_client::ZelInvalidSystemIdException(static_cast<unsigned int>(t)).getMessage();
            seen[t] = ZelNls::pNls.get();
        });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // open is set under the mutex before notify_all, so no waiting thread can miss the change.
        open = true;
    }
    condition.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t) {
        EXPECT_EQ(texts[t], "Invalid system-id:" + std::to_string(t) + ".");
        // Equal pointers show that all eight threads ended up with one shared catalogue.
        EXPECT_TRUE(seen[t] == seen[0]) << "thread " << t << " saw another catalogue";
    }
}

// A default-constructed Version has number 0 and an empty text.
TEST_F(ClientTextsTest, NewVersionIsZero) {
    zel_client::Version version;
    EXPECT_EQ(version.version, 0u);
    EXPECT_EQ(version.text, "");
}

} // namespace

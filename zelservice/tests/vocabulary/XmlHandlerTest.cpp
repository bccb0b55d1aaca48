/*
 * Exercises the XML request handler through a CollectingHandler that sits on a RecordingService.
 * Each test feeds request lines to executeXml or request. It then checks the exact one-line
 * answer, the calls the service recorded, or the lines the handler collected. Rejected or failing
 * requests must produce an error Response for System 0. Events fired by the service must turn into
 * Event lines. A handler must stay registered with the service exactly as long as the handler
 * object exists.
 */
#include <atomic>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/CollectingHandler.h"
#include "tests/support/RecordingService.h"
#include "vorn/core/Exception.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/vocabulary/EventDto.h"
#include "zelservice/vocabulary/ResponseDto.h"
#include "zelservice/vocabulary/RestartDto.h"

namespace {

// A data object that cannot be written.
class UnwritableDto : public Dto {
public:
    explicit UnwritableDto(bool failInLibrary) : libraryFailure(failInLibrary) {}
    DtoType getDtoType() const override { return POWER_DTO; }
    // Never returns a value: it throws a vorn::Exception when libraryFailure is set and a
    // std::runtime_error otherwise, so both exception families reach the handler at the moment it
    // writes the answer.
    vorn::Pointer<vorn::XmlElement> toXml() const override {
        if (libraryFailure) {
            throw vorn::Exception("cannot write");
        }
        throw std::runtime_error("out of words");
    }
    ZelServiceInterface::FunctionGroup getFunctionGroup() const override {
        return ZelServiceInterface::POWER;
    }

private:
    bool libraryFailure;
};

// Wraps content, which may be a null pointer as the event test uses it, in an EventDto for the
// given system id.
vorn::Pointer<EventDto> event(unsigned int systemId, vorn::Pointer<Dto> content) {
    return vorn::DynamicPointer<EventDto>(new EventDto(systemId, content));
}

vorn::Pointer<Dto> restart() {
    return vorn::DynamicPointer<RestartDto>(new RestartDto());
}

class XmlHandlerTest : public ::testing::Test {
protected:
    // Declared before handler, so the service is built before the handler that takes it in its
    // constructor and destroyed after it.
    RecordingService service;
    // The second argument is the channel flag that the service later sees as fromSocket; see the
    // console test.
    CollectingHandler handler{service, true};
};

// One request line paired with the exact answer string it must produce.
struct AnswerCase {
    const char* line;
    const char* answer;
};

// The command is checked before the System attribute: "x" in Bogus gives 0018, but in Query it
// fails conversion with 0022. The lower-case "<set/>" counts as an unknown command.
TEST_F(XmlHandlerTest, FaultyRequestsAreAnsweredWithTheirMessage) {
    const AnswerCase cases[] = {
        {"<set/>", "<Response Errors=\"1\" System=\"0\"><Message Id=\"0018\">Error: command not "
                   "supported.</Message></Response>"},
        {"<Bogus System=\"x\"><Nothing/></Bogus>",
         "<Response Errors=\"1\" System=\"0\"><Message Id=\"0018\">Error: command not "
         "supported.</Message></Response>"},
        {"<Query System=\"x\"><Bogus/></Query>", "<Response Errors=\"1\" System=\"0\"><Message "
                                                 "Id=\"0022\">Error: command not successful: Can not convert "
                                                 "data. (&apos;x&apos; -&gt; long)</Message></Response>"},
        {"", "<Response Errors=\"1\" System=\"0\"><Message Id=\"0022\">Error: command not successful: "
             "Xml-error: No "
             "mainelement found. (1, 0)</Message></Response>"},
        {"<Shutdown><Bogus/></Shutdown>", "<Response Errors=\"1\" System=\"0\"><Message Id=\"0019\">Error: "
                                          "object not supported.</Message></Response>"},
        {"<Query><ProgramTrack/></Query>", "<Response Errors=\"1\" System=\"0\"><Message Id=\"0019\">Error: "
                                           "object not supported.</Message></Response>"},
        {"<Query><Response/></Query>", "<Response Errors=\"1\" System=\"0\"><Message Id=\"0019\">Error: "
                                       "object not supported.</Message></Response>"},
        {"<Query System=\"2\"><SystemList/></Query>",
         "<Response Errors=\"1\" System=\"0\"><Message Id=\"0019\">Error: object not "
         "supported.</Message></Response>"},
        {"<Set><Loco Protocol=\"M9\"/></Set>", "<Response Errors=\"1\" System=\"0\"><Message "
                                               "Id=\"0025\">Error: address is invalid.</Message></Response>"},
        {"<Query><LocoProtocol/></Query>", "<Response Errors=\"1\" System=\"0\"><Message Id=\"0027\">Error: "
                                           "protocol is invalid.</Message></Response>"},
        {"<Query><DecoderProtocol>X</DecoderProtocol></Query>",
         "<Response Errors=\"1\" System=\"0\"><Message Id=\"0027\">Error: protocol is "
         "invalid.</Message></Response>"},
    };
    for (const AnswerCase& c : cases) {
        // Streaming the line names the failing case in the test output.
        EXPECT_EQ(handler.executeXml(c.line), c.answer) << c.line;
    }
    // No rejected request may reach the service.
    EXPECT_TRUE(service.getCalls().empty());
}

TEST_F(XmlHandlerTest, SyntaxErrorsAreAnsweredWithTheParsersText) {
    // Text with no element, two main elements, and an unclosed Loco tag.
    const char* lines[] = {"plain text", "<Query/><Query/>", "<Query><Loco></Query>"};
    for (const char* line : lines) {
        std::string answer = handler.executeXml(line);
        // rfind with position 0 is a starts-with test; only the prefix is fixed, because the
        // parser's own text follows it.
        EXPECT_EQ(answer.rfind("<Response Errors=\"1\" System=\"0\"><Message Id=\"0022\">Error: command not "
                               "successful: Xml-error: ",
                               0),
                  0u)
            << line << " -> " << answer;
    }
    EXPECT_TRUE(service.getCalls().empty());
}

struct RouteCase {
    const char* line;
    unsigned int systemId;
    ZelServiceInterface::Command command;
    // Type of the object the call must carry, compared as an int so that the -1 sentinel fits.
    int dtoType; // -1: no data object
};

TEST_F(XmlHandlerTest, RequestsReachTheServiceAsCommandSystemAndObject) {
    // System takes decimal or an h-prefixed hex form ("h1F" gives 0x1F = 31) and defaults to 0.
    // When Set holds two objects, the recorded call carries the first one, Loco.
    const RouteCase cases[] = {
        {"<Query><Loco Address=\"3\"/></Query>", 0, ZelServiceInterface::QUERY, LOCO_DTO},
        {"<Query System=\"2\"><Loco Address=\"3\"/></Query>", 2, ZelServiceInterface::QUERY, LOCO_DTO},
        {"<Query System=\"h2\"><Loco Address=\"3\"/></Query>", 2, ZelServiceInterface::QUERY, LOCO_DTO},
        {"<Query System=\"h1F\"><Version/></Query>", 31, ZelServiceInterface::QUERY, VERSION_DTO},
        {"<Set System=\"1\"><Loco Address=\"3\"/><Decoder Address=\"1\"/></Set>", 1, ZelServiceInterface::SET,
         LOCO_DTO},
        {"<Query/>", 0, ZelServiceInterface::QUERY, -1},
        {"<Shutdown/>", 0, ZelServiceInterface::SHUTDOWN, -1},
        {"<Shutdown System=\"4\"><System Id=\"9\"/></Shutdown>", 4, ZelServiceInterface::SHUTDOWN,
         SYSTEM_DTO},
        {"<Restart System=\"1\"/>", 1, ZelServiceInterface::RESTART, -1},
        {"<Restart><Version/></Restart>", 0, ZelServiceInterface::RESTART, VERSION_DTO},
        {"<Set><Config><Service/></Config></Set>", 0, ZelServiceInterface::SET, CONFIG_DTO},
    };
    for (const RouteCase& c : cases) {
        // The count is taken per case, so each line must add exactly one call no matter what
        // earlier cases did.
        size_t before = service.getCalls().size();
        handler.executeXml(c.line);
        std::vector<RecordingService::Call> calls = service.getCalls();
        // ASSERT stops the case before calls.back() could read a call that was never made.
        ASSERT_EQ(calls.size(), before + 1) << c.line;
        const RecordingService::Call& call = calls.back();
        EXPECT_EQ(call.systemId, c.systemId) << c.line;
        EXPECT_EQ(call.command, c.command) << c.line;
        if (c.dtoType == -1) {
            EXPECT_TRUE(call.dto.isNull()) << c.line;
        } else {
            ASSERT_FALSE(call.dto.isNull()) << c.line;
            EXPECT_EQ(static_cast<int>(call.dto->getDtoType()), c.dtoType) << c.line;
        }
        EXPECT_TRUE(call.fromSocket);
        // The call must name this handler as the listener that gets the answer.
        EXPECT_TRUE(call.requester == vorn::StaticPointer<ZelServiceListener>(&handler));
    }
}

TEST(XmlHandlerConsoleTest, PassesItsOwnChannelFlag) {
    RecordingService service;
    // Built with false, so every call it makes must report fromSocket false.
    CollectingHandler console(service, false);
    console.executeXml("<Query/>");
    ASSERT_EQ(service.getCalls().size(), 1u);
    EXPECT_FALSE(service.getCalls()[0].fromSocket);
}

TEST_F(XmlHandlerTest, AnswerCarriesTheServicesContentAndSystem) {
    // The request's Text "ignored" and its value 1.0 do not come back: the answer carries the
    // service's Version, with the System echoed.
    EXPECT_EQ(handler.executeXml("<Query System=\"2\"><Version Text=\"ignored\">1.0</Version></Query>"),
              "<Response Errors=\"0\" System=\"2\"><Version Text=\"\"/></Response>");
    // With no object in the reply, the Response closes itself.
    EXPECT_EQ(handler.executeXml("<Restart/>"), "<Response Errors=\"0\" System=\"0\"/>");
}

TEST_F(XmlHandlerTest, FailuresOfTheCommandAreAnsweredForSystemZero) {
    // The system id chooses the failure: 3 is a bare ZelException, 4 one with detail, 5 a vorn
    // exception, 7 a thrown int, and any other id std::bad_alloc.
    service.script = [](const RecordingService::Call& call) -> vorn::Pointer<ResponseDto> {
        if (call.systemId == 3) {
            throw ZelException(20);
        }
        if (call.systemId == 4) {
            throw ZelException(22, "detail");
        }
        if (call.systemId == 5) {
            throw vorn::NullPointerException();
        }
        if (call.systemId == 7) {
            throw 7;
        }
        throw std::bad_alloc();
    };
    // Each error answer names System 0, even though the request named 3. ZelException(20) becomes
    // Id 0020 with its stock text.
    EXPECT_EQ(handler.executeXml("<Query System=\"3\"><Version/></Query>"),
              "<Response Errors=\"1\" System=\"0\"><Message Id=\"0020\">Error: system-id not "
              "valid.</Message></Response>");
    // A ZelException's detail text follows the 0022 stock text.
    EXPECT_EQ(handler.executeXml("<Query System=\"4\"><Version/></Query>"),
              "<Response Errors=\"1\" System=\"0\"><Message Id=\"0022\">Error: command not successful: "
              "detail</Message></Response>");
    EXPECT_EQ(handler.executeXml("<Query System=\"5\"><Version/></Query>"),
              "<Response Errors=\"1\" System=\"0\"><Message Id=\"0022\">Error: command not successful: " +
                  vorn::NullPointerException().getMessage() + "</Message></Response>");
    EXPECT_EQ(handler.executeXml("<Query System=\"6\"><Version/></Query>"),
              "<Response Errors=\"1\" System=\"0\"><Message Id=\"0022\">Error: command not successful: "
              "std::bad_alloc</Message></Response>");

    // Nothing to word an answer with.
    EXPECT_EQ(handler.executeXml("<Query System=\"7\"><Version/></Query>"), "");

    // The handler goes on serving.
    service.script = nullptr;
    // Clearing the script restores the default reply, which shows the earlier throws left the
    // handler usable.
    EXPECT_EQ(handler.executeXml("<Query System=\"6\"><Version/></Query>"),
              "<Response Errors=\"0\" System=\"6\"><Version Text=\"\"/></Response>");
}

TEST_F(XmlHandlerTest, AnAnswerThatCannotBeWrittenBecomesAnErrorAnswer) {
    struct WriteCase {
        bool libraryFailure;
        const char* detail;
    };
    // Both exception families must end up as 0022 with their own message.
    const WriteCase cases[] = {{true, "cannot write"}, {false, "out of words"}};
    for (const WriteCase& c : cases) {
        // Capturing c by reference holds, because the script is replaced every pass and only runs
        // inside that pass's executeXml call.
        service.script = [&c](const RecordingService::Call&) -> vorn::Pointer<ResponseDto> {
            return vorn::DynamicPointer<ResponseDto>(
                new ResponseDto(vorn::DynamicPointer<UnwritableDto>(new UnwritableDto(c.libraryFailure))));
        };
        EXPECT_EQ(handler.executeXml("<Query><Power/></Query>"),
                  std::string("<Response Errors=\"1\" System=\"0\"><Message Id=\"0022\">Error: command not "
                              "successful: ") +
                      c.detail + "</Message></Response>");
    }
}

TEST_F(XmlHandlerTest, ValuesWithLineBreaksAreMaskedSoTheAnswerStaysOneLine) {
    // &#10; and &#13; are XML character references for line feed and carriage return; they must
    // come back as references, never as raw characters.
    std::string answer =
        handler.executeXml("<Query><Feedback Bus=\"left&#10;right&#13;\" Address=\"1\"/></Query>");
    EXPECT_EQ(answer.find('\n'), std::string::npos);
    EXPECT_EQ(answer.find('\r'), std::string::npos);
    EXPECT_NE(answer.find("Bus=\"left&#10;right&#13;\""), std::string::npos) << answer;
}

TEST_F(XmlHandlerTest, EventsBecomeLinesAndOneThatCannotBeWrittenIsDropped) {
    // Restart content, content that cannot be written, and null content; the unwritable event is
    // dropped without a line, and the null one gives an empty Event element.
    service.fire(event(1, restart()));
    service.fire(event(2, vorn::DynamicPointer<UnwritableDto>(new UnwritableDto(true))));
    service.fire(event(3, vorn::Pointer<Dto>()));
    // The Response line must follow the earlier event lines in order.
    handler.request("<Query System=\"7\"/>");

    std::vector<std::string> expected = {"<Event System=\"1\"><Restart/></Event>", "<Event System=\"3\"/>",
                                         "<Response Errors=\"0\" System=\"7\"/>"};
    EXPECT_EQ(handler.getLines(), expected);
}

TEST(XmlHandlerLifetimeTest, RegisteredExactlyWhileTheSubclassLives) {
    RecordingService service;
    {
        // Constructing a handler registers it, so two live handlers give a count of 2 and both
        // receive a single fired event.
        CollectingHandler first(service, true);
        CollectingHandler second(service, false);
        EXPECT_EQ(service.getRegistrations(), 2);
        service.fire(event(1, restart()));
        EXPECT_EQ(first.getLines().size(), 1u);
        EXPECT_EQ(second.getLines().size(), 1u);
    }
    // Leaving the scope destroyed both handlers, and each one must have deregistered.
    EXPECT_EQ(service.getRegistrations(), 0);
    // Nobody is left to hear it.
    service.fire(event(1, restart()));
}

// A firing thread races against handlers being built and destroyed, and the registration count
// must still settle at 0.
TEST(XmlHandlerLifetimeTest, EventsWhileHandlersComeAndGo) {
    RecordingService service;
    std::atomic<bool> stop{false};
    std::atomic<int> fired{0};
    std::thread firing([&] {
        while (!stop.load()) {
            service.fire(event(1, restart()));
            fired.fetch_add(1);
        }
    });
    // A loaded machine may not run the firing thread at all during a fixed number of handlers: they
    // come and go until it has fired a good many events meanwhile.
    const int firedBefore = fired.load();
    // Runs at least 300 handlers, and keeps going until 300 more events have fired since the loop
    // began.
    for (int i = 0; i < 300 || fired.load() < firedBefore + 300; ++i) {
        auto handler = std::make_unique<CollectingHandler>(service, true);
        handler->request("<Query/>");
    }
    // Stop must be set before join, or join would wait on an endless loop.
    stop.store(true);
    firing.join();
    EXPECT_EQ(service.getRegistrations(), 0);
}

} // namespace

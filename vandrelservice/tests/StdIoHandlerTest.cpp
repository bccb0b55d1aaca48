#include "vandrelservice/StdIoHandler.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service_frame/ConfigMeta.h"
#include "vandrelservice/VandrelService.h"
#include "vandrelservice/tests/VandrelTestSupport.h"

namespace {

const std::string notSupported =
    "<Response Error=\"1\"><Message>Error: command not supported.</Message></Response>";

// A service that has not started: no port link, so the device values are empty elements.
class StdIoHandlerTest : public ::testing::Test {
protected:
    StdIoHandlerTest()
        : service("/opt/rail/VandrelService", vorn::DynamicPointer<ConfigMeta>(new ConfigMeta())), input(""),
          handler(service, input) {}

    ConsoleCapture console;
    VandrelService service;
    std::istringstream input;
    StdIoHandler handler;
};

TEST_F(StdIoHandlerTest, RequestsAreAnsweredByOneResponseLineEach) {
    struct Case {
        const char* line;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"<Query><Version/></Query>", "<Response Error=\"0\"><Version>2.13</Version></Response>"},
        {"<Query Any='1'><Version Extra='x'>ignored</Version></Query>",
         "<Response Error=\"0\"><Version>2.13</Version></Response>"},
        // Only the first child counts.
        {"<Query><Version/><ComPort/></Query>", "<Response Error=\"0\"><Version>2.13</Version></Response>"},
        {"<Query><Version/></Query>\r", "<Response Error=\"0\"><Version>2.13</Version></Response>"},
        {"<Query><ComPort/></Query>", "<Response Error=\"0\"><ComPort/></Response>"},
        {"<Query><Clients/></Query>", "<Response Error=\"0\"><Clients/></Response>"},
        {"<Query><DriverVersion/></Query>", "<Response Error=\"0\"><DriverVersion/></Response>"},
        {"<query><Version/></query>", notSupported},
        {"<Query/>", notSupported},
        {"<Query><Foo/></Query>", notSupported},
        {"<Query><version/></Query>", notSupported},
        {"<Restart/>", notSupported},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.answer, handler.executeXml(c.line)) << c.line;
    }
    EXPECT_FALSE(handler.isStopped());
}

TEST_F(StdIoHandlerTest, LinesThatAreNoXmlAreAnsweredWithTheParsersText) {
    for (const char* line : {"", "<Query><Version/>", "not xml", "<Query></Quer>"}) {
        std::string answer = handler.executeXml(line);
        EXPECT_EQ(0u, answer.find("<Response Error=\"1\"><Message>")) << line << ": " << answer;
        EXPECT_GT(answer.size(), std::string("<Response Error=\"1\"><Message></Message></Response>").size())
            << line;
    }
}

TEST_F(StdIoHandlerTest, ShutdownIsAnsweredAndNoLaterLineIsRead) {
    std::istringstream lines(
        "<Query><Version/></Query>\n<Shutdown Now='1'>x</Shutdown>\n<Query><Version/></Query>\n");
    StdIoHandler loop(service, lines);
    loop.run();
    EXPECT_TRUE(loop.isStopped());
    EXPECT_EQ((std::vector<std::string>{"<Response Error=\"0\"><Version>2.13</Version></Response>",
                                        "<Response Error=\"0\"/>"}),
              console.lines());
    std::string rest;
    std::getline(lines, rest);
    EXPECT_EQ("<Query><Version/></Query>", rest);
}

TEST_F(StdIoHandlerTest, EndOfInputEndsTheLoopWithoutAnAnswer) {
    // A last line without line feed is still a request; an over-long line is skipped to its line feed.
    std::istringstream lines(std::string(1024 * 1024 + 10, 'x') + "\n<Query><Version/></Query>");
    StdIoHandler loop(service, lines);
    loop.run();
    EXPECT_FALSE(loop.isStopped());
    EXPECT_EQ(
        (std::vector<std::string>{notSupported, "<Response Error=\"0\"><Version>2.13</Version></Response>"}),
        console.lines());
}

} // namespace

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service_frame/StdOut.h"
#include "tests/support/RecordingService.h"
#include "tests/support/ServiceTestSupport.h"
#include "vorn/core/LanguageCode.h"
#include "vorn/text/LineReader.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/frame/StdIoHandler.h"
#include "zelservice/vocabulary/VersionDto.h"

namespace {

const std::string emptyAnswer = "<Response Errors=\"0\" System=\"0\"/>";
const std::string versionAnswer = "<Response Errors=\"0\" System=\"0\"><Version Text=\"\"/></Response>";
const std::string tooLong = "<Response Errors=\"1\" System=\"0\"><Message Id=\"0022\">Error: command not "
                            "successful: line too long</Message></Response>";

class StdIoHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZelNls::pNls = vorn::DynamicPointer<vorn::Nls>(new ZelNls(vorn::LanguageCode("EN")));
        StdOut::pStdOut = vorn::DynamicPointer<StdOut>(new StdOut(true, ZelNls::pNls));
    }

    void TearDown() override {
        StdOut::pStdOut.setNull();
        ZelNls::pNls.setNull();
    }

    service_test::ConsoleCapture console;
    RecordingService service;
};

TEST_F(StdIoHandlerTest, LinesAreAnsweredUntilShutdownOrTheEndOfTheInput) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> written;
        // Commands that reached the service.
        std::size_t calls;
    };
    const std::string query = "<Query><Version/></Query>";
    const Case cases[] = {
        {"shutdown, and nothing after it is read",
         query + "\n<Shutdown System=\"5\"/>\n" + query + "\n",
         {versionAnswer, emptyAnswer},
         1},
        {"end of the input, without an answer", query + "\r\n" + query, {versionAnswer, versionAnswer}, 2},
        {"no input at all", "", {}, 0},
        {"empty line",
         "\n",
         {"<Response Errors=\"1\" System=\"0\"><Message Id=\"0022\">Error: command not successful: "
          "Xml-error: "
          "No mainelement found. (1, 0)</Message></Response>"},
         0},
        {"overlong line, once, then the next",
         std::string(vorn::LineReader::MAX_LINE_LENGTH + 10, ' ') + "\n" + query + "\n",
         {tooLong, versionAnswer},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_test::ConsoleCapture fresh;
        RecordingService target;
        std::istringstream in(c.input);
        {
            StdIoHandler handler(target, in);
            handler.run();
        }
        EXPECT_EQ(fresh.getLines(), c.written);
        EXPECT_EQ(target.getCalls().size(), c.calls);
        EXPECT_EQ(target.getRegistrations(), 0);
    }
}

TEST_F(StdIoHandlerTest, RequestsGoToTheServiceAsFromTheConsoleAndEventsAreWritten) {
    std::istringstream in("<Restart/>\n");
    StdIoHandler handler(service, in);
    service.script = [this](const RecordingService::Call&) {
        // An event while the request runs, as from another client.
        service.fire(vorn::DynamicPointer<EventDto>(new EventDto(2, vorn::Pointer<Dto>())));
        return vorn::DynamicPointer<ResponseDto>(new ResponseDto());
    };
    handler.run();
    ASSERT_EQ(service.getCalls().size(), 1u);
    RecordingService::Call call = service.getCalls()[0];
    EXPECT_EQ(call.command, ZelServiceInterface::RESTART);
    EXPECT_FALSE(call.fromSocket);
    EXPECT_EQ(~call.requester, static_cast<ZelServiceListener*>(&handler));
    EXPECT_EQ(console.getLines(), (std::vector<std::string>{"<Event System=\"2\"/>", emptyAnswer}));
}

} // namespace

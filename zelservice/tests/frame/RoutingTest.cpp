/*
 * Tests how the service routes XML requests to its configured systems, using two Hsi88 and two
 * Velmora systems listed out of id order. Each routing case starts a fresh service with its own
 * meta configuration and runs the request through CollectingHandler. It compares the start of the
 * answer and reads the per-system logs that the fixture keeps in made to see which handler ran.
 * Requests without a system id are expected at the lowest id of the fitting kind (3 for control, 2
 * for feedback). Ids not configured, missing objects and commands barred by console input are
 * expected to be refused with a message.
 */
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/CollectingHandler.h"
#include "tests/support/ServiceTestSupport.h"

namespace {

using service_test::ServiceFixture;

// Two systems of each kind, in the file out of id order.
const char* const layout = "<Config><Service><Systems>"
                           "<Hsi88 Id=\"5\"/><Velmora Id=\"4\"/><Hsi88 Id=\"2\"/><Velmora Id=\"3\"/>"
                           "</Systems></Service></Config>";

class RoutingTest : public ::testing::Test, public ServiceFixture {
protected:
    void SetUp() override { writeConfig(layout); }

    void TearDown() override {
        // Routing cases stop and clear the service themselves, and some tests never start one.
        if (!service.isNull()) {
            service->stopService();
        }
    }

    // The meta text differs per case, for example to turn on console input.
    void start(const std::string& meta) {
        service = makeService(meta);
        service->startService();
    }

    // What the systems did after their start, as "id:entry", in id order.
    std::vector<std::string> handledSinceStart() {
        std::vector<std::string> lines;
        for (const auto& entry : made) {
            std::vector<std::string> log = entry.second->getLog();
            // Starting at index 1 skips each system's first log entry, its start.
            for (std::size_t i = 1; i < log.size(); ++i) {
                lines.push_back(std::to_string(entry.first) + ":" + log[i]);
            }
        }
        return lines;
    }

    vorn::Pointer<ZelService> service;
};

struct RouteCase {
    const char* name;
    const char* meta;
    bool fromSocket;
    std::string request;
    // The start of the answer.
    const char* answer;
    // What the systems did beyond their start.
    std::vector<std::string> handled;
};

TEST_F(RoutingTest, EachRequestReachesItsHandlerOrIsRefused) {
    const std::string loco = "<Loco Address=\"3\" Protocol=\"M2\"/>";
    const std::string feedback = "<Feedback Address=\"1\"/>";
    const RouteCase cases[] = {
        {"loco without id: first control system",
         "<Meta/>",
         true,
         "<Set>" + loco + "</Set>",
         "<Response Errors=\"0\" System=\"3\"><Loco",
         {"3:handleCmdSetLoco"}},
        {"loco with id",
         "<Meta/>",
         true,
         "<Set System=\"4\">" + loco + "</Set>",
         "<Response Errors=\"0\" System=\"4\"><Loco",
         {"4:handleCmdSetLoco"}},
        {"feedback without id: first feedback system",
         "<Meta/>",
         true,
         "<Query>" + feedback + "</Query>",
         "<Response Errors=\"0\" System=\"2\"><Feedback",
         {"2:handleCmdQueryFeedback"}},
        {"feedback with id",
         "<Meta/>",
         true,
         "<Query System=\"5\">" + feedback + "</Query>",
         "<Response Errors=\"0\" System=\"5\"><Feedback",
         {"5:handleCmdQueryFeedback"}},
        {"power",
         "<Meta/>",
         true,
         "<Set><Power/></Set>",
         "<Response Errors=\"0\" System=\"3\"><Power",
         {"3:handleCmdSetPower"}},
        {"accessory",
         "<Meta/>",
         true,
         "<Set><Decoder Address=\"1\" Protocol=\"M\"/></Set>",
         "<Response Errors=\"0\" System=\"3\"><Decoder",
         {"3:handleCmdSetDecoder"}},
        {"programming track",
         "<Meta/>",
         true,
         "<Query><ProgramMode>0</ProgramMode></Query>",
         "<Response Errors=\"0\" System=\"3\"><ProgramMode",
         {"3:handleCmdQueryProgramMode"}},
        {"system id not configured",
         "<Meta/>",
         true,
         "<Query System=\"9\"><Power/></Query>",
         "<Response Errors=\"1\" System=\"0\"><Message Id=\"0020\">",
         {}},
        {"version of the service",
         "<Meta/>",
         true,
         "<Query><Version/></Query>",
         "<Response Errors=\"0\" System=\"0\"><Version Text=\"Norvane\">2.13</Version></Response>",
         {}},
        {"version of a system",
         "<Meta/>",
         true,
         "<Query System=\"3\"><Version/></Query>",
         "<Response Errors=\"0\" System=\"3\"><Version",
         {"3:handleCmdQueryVersion"}},
        {"service-wide object the service does not answer",
         "<Meta/>",
         true,
         "<Set><Version/></Set>",
         "<Response Errors=\"1\" System=\"0\"><Message Id=\"0021\">",
         {}},
        {"set without object",
         "<Meta/>",
         true,
         "<Set/>",
         "<Response Errors=\"1\" System=\"0\"><Message Id=\"0021\">",
         {}},
        {"query without object",
         "<Meta/>",
         false,
         "<Query/>",
         "<Response Errors=\"1\" System=\"0\"><Message Id=\"0021\">",
         {}},
        {"set without object for a system: its own answer",
         "<Meta/>",
         true,
         "<Set System=\"3\"/>",
         "<Response Errors=\"1\" System=\"0\"><Message Id=\"0005\">",
         {}},
        {"configuration of a system goes to the system",
         "<Meta/>",
         true,
         "<Query System=\"2\"><Config/></Query>",
         "<Response Errors=\"1\" System=\"0\"><Message Id=\"0019\">",
         {}},
        {"restart of one system",
         "<Meta/>",
         true,
         "<Restart System=\"3\"/>",
         "<Response Errors=\"0\" System=\"3\"/>",
         {"3:stop", "3:start"}},
        {"shutdown over TCP with console input",
         "<Meta ConsoleInput='1'/>",
         true,
         "<Shutdown System=\"5\"/>",
         "<Response Errors=\"1\" System=\"0\"><Message Id=\"0023\">",
         {}},
        {"restart over TCP with console input",
         "<Meta ConsoleInput='1'/>",
         true,
         "<Restart/>",
         "<Response Errors=\"1\" System=\"0\"><Message Id=\"0024\">",
         {}},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh service per case, so the logs hold only what this request caused.
        start(c.meta);
        std::string answer = CollectingHandler(*service, c.fromSocket).executeXml(c.request);
        // Compares only the prefix the case gives, since the rest of the answer depends on the
        // system.
        EXPECT_EQ(answer.compare(0, std::string(c.answer).size(), c.answer), 0) << answer;
        EXPECT_EQ(handledSinceStart(), c.handled);
        service->stopService();
        // Cleared so that the next start, or TearDown, doesn't stop this service again.
        service.setNull();
    }
}

TEST_F(RoutingTest, SystemListHoldsEverySystemInIdOrder) {
    start("<Meta/>");
    CollectingHandler handler(*service, true);
    std::string answer = handler.executeXml("<Query><System/></Query>");
    // 43 is the length of the expected prefix, up to and including SystemList.
    ASSERT_EQ(answer.compare(0, 43, "<Response Errors=\"0\" System=\"0\"><SystemList"), 0) << answer;
    std::vector<std::string::size_type> positions;
    for (const char* id : {"<System Id=\"2\"", "<System Id=\"3\"", "<System Id=\"4\"", "<System Id=\"5\""}) {
        positions.push_back(answer.find(id));
        EXPECT_NE(positions.back(), std::string::npos) << id;
    }
    // The file lists ids 5, 4, 2, 3, so sorted positions show the list follows the ids rather than
    // the file.
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << answer;
}

TEST_F(RoutingTest, EmptySystemListWithoutSystems) {
    // Replaces the layout written by SetUp before the service reads it.
    writeConfig("<Config/>");
    start("<Meta/>");
    CollectingHandler handler(*service, true);
    EXPECT_EQ(handler.executeXml("<Query><System/></Query>"),
              "<Response Errors=\"0\" System=\"0\"><SystemList/></Response>");
}

TEST_F(RoutingTest, ShutdownIgnoresTheSystemIdAndEndsTheRunLoop) {
    service = makeService();
    // run starts the service and blocks, so it gets its own thread until the shutdown ends it.
    std::thread loop([this] { service->run(); });
    ASSERT_TRUE(console.await("Service is ready."));
    {
        CollectingHandler handler(*service, true);
        // The id 5 is ignored, and the answer carries system 0.
        EXPECT_EQ(handler.executeXml("<Shutdown System=\"5\"/>"), "<Response Errors=\"0\" System=\"0\"/>");
    }
    // Returns only if the shutdown made run return.
    loop.join();
    EXPECT_EQ(console.getLines().back(), "Service has stopped.");
    // Stopped by the loop already.
    service.setNull();
}

} // namespace

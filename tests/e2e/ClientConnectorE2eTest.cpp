// The client's connector against the real ZelService on the simulated command station.

#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/StationService.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/errors/CommunicationException.h"
#include "zel_client/tests/doubles/XmlText.h"

namespace {

using e2e::StationService;

using xmltext::parse;
using xmltext::text;

// What a request throws as CommunicationException, or its answer.
std::string outcome(vorn::TcpConnector& connector, const std::string& request, uint32_t timeout) {
    try {
        return text(connector.sendXml(parse(request), timeout));
    } catch (const vorn::CommunicationException& e) {
        return e.what();
    }
}

// A Motorola activation holds the station for 10 s. The connector's requests meanwhile time out, and
// their answers, which the service still sends, must not be taken for the answers of later requests.
TEST(ClientConnectorE2eTest, AnswersOfTimedOutRequestsGoToNoLaterRequest) {
    StationService service;
    ASSERT_TRUE(service.start());
    LineClient raw(service.port);
    EXPECT_EQ(0u, e2e::request(raw, "<Set><Power>1</Power></Set>").find(e2e::ok));
    raw.send("<Set><ProgramMode Address=\"3\" Protocol=\"M\" Track=\"0\">2</ProgramMode></Set>\r\n");
    // The activation has the station once it switches the power off to begin.
    ASSERT_TRUE(raw.awaitLine("<Event System=\"1\"><Power>0</Power></Event>"));

    vorn::TcpConnector connector("127.0.0.1", service.port);
    connector.connect();
    const std::string timeout = "Communicationerror: Timeout while waiting for response of service.";
    EXPECT_EQ(timeout, outcome(connector, "<Query><Power/></Query>", 1000));
    EXPECT_EQ(timeout, outcome(connector, "<Query><Version/></Query>", 1000));

    ASSERT_TRUE(raw.awaitLine(e2e::ok + "<ProgramMode"));
    vorn::Pointer<vorn::XmlElement> answer = connector.sendXml(parse("<Query><System/></Query>"), 60000);
    EXPECT_FALSE(answer->getElement("SystemList").isNull()) << text(answer);
    EXPECT_EQ("<Response Errors=\"0\" System=\"0\"><Version Text=\"Norvane\">2.13</Version></Response>",
              outcome(connector, "<Query><Version/></Query>", 60000));
    connector.disconnect();
}

} // namespace


// Two programs on the client library against the real ZelService on both simulators: what one does with
// a locomotive, an accessory decoder and a feedback contact reaches the track and the other one, and a
// restart of the command station asked for by a third client brings the first one's objects up to date
// before its listeners hear of it.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/StationService.h"
#include "vorn/core/Pointer.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/Feedback.h"
#include "zel_client/model/FeedbackBus.h"
#include "zel_client/model/FunctionGroupControl.h"
#include "zel_client/model/FunctionGroupFeedback.h"
#include "zel_client/model/FunctionGroupPower.h"
#include "zel_client/model/FunctionGroupSwitch.h"
#include "zel_client/model/LocoDecoder.h"
#include "zel_client/model/SwitchDecoder.h"
#include "zel_client/model/ZelService.h"
#include "zel_client/tests/doubles/ClientHandle.h"
#include "zel_client/tests/doubles/XmlText.h"

namespace {

using e2e::LayoutStationService;
using rig::Lines;
using vorn::Pointer;
using zel_client::DigitalSystem;
using zel_client::LocoDecoder;
using zel_client::SwitchDecoder;

// A TCP connector that notes every request with the thread that sends it.
class RecordingConnector : public vorn::TcpConnector {
public:
    explicit RecordingConnector(uint32_t servicePort) : vorn::TcpConnector("127.0.0.1", servicePort) {}

    Pointer<vorn::XmlElement> sendXml(Pointer<vorn::XmlElement> request, uint32_t timeout) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            sent.push_back(Request{xmltext::text(request), std::this_thread::get_id()});
        }
        return vorn::TcpConnector::sendXml(request, timeout);
    }

    struct Request {
        std::string text;
        std::thread::id thread;
    };

    std::vector<Request> requests() {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }

private:
    std::mutex mutex;
    std::vector<Request> sent;
};

class Client : public rig::ClientHandle {
public:
    explicit Client(Pointer<vorn::TcpConnector> link) : rig::ClientHandle(link) {}

    // The calls whose text begins with the prefix, each with its thread.
    Lines callsOf(const std::string& prefix) {
        Lines found;
        for (const std::string& call : callsWithThreads())
            if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
        return found;
    }
};

Pointer<vorn::TcpConnector> plainConnector(uint32_t port) {
    return vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector("127.0.0.1", port));
}

Pointer<LocoDecoder> loco(Pointer<DigitalSystem> system, const std::string& protocol, uint32_t address) {
    Pointer<zel_client::FunctionGroupControl> control = system->getFunctionGroupControl();
    return control->getLocoDecoder(control->getLocoProtocol(protocol), address, false);
}

Pointer<SwitchDecoder> accessory(Pointer<DigitalSystem> system, const std::string& protocol,
                                 uint32_t address) {
    Pointer<zel_client::FunctionGroupSwitch> accessories = system->getFunctionGroupSwitch();
    return accessories->getSwitchDecoder(accessories->getDecoderProtocol(protocol), address);
}

TEST(ClientDecodersE2eTest, WhatOneClientDrivesReachesTheTrackAndTheOtherClient) {
    LayoutStationService layout(true);
    ASSERT_TRUE(layout.start());
    Pointer<RecordingConnector> recorder =
        vorn::DynamicPointer<RecordingConnector>(new RecordingConnector(layout.port));
    Client a{Pointer<vorn::TcpConnector>(recorder)};
    Client b(plainConnector(layout.port));
    a.service->connect();
    b.service->connect();
    Pointer<DigitalSystem> stationA = a.service->getDigitalSystem(1);
    Pointer<DigitalSystem> stationB = b.service->getDigitalSystem(1);
    stationA->getFunctionGroupPower()->setPower(true);
    ASSERT_TRUE(layout.stationPower());

    // A locomotive: A's speed goes onto the rails as a Motorola packet, and B hears it.
    Pointer<LocoDecoder> locoA = loco(stationA, "M2", 3);
    Pointer<LocoDecoder> locoB = loco(stationB, "M2", 3);
    locoB->addListener(vorn::StaticPointer<zel_client::LocoDecoderListener>(&b.log));
    locoA->setDirection(LocoDecoder::DIRECTION_FORWARDS);
    ASSERT_TRUE(b.log.awaitCall("speed 3 M2 0 1"));
    locoA->setSpeedStep(5);
    EXPECT_EQ(5u, locoA->getSpeedStep());
    ASSERT_TRUE(b.log.awaitCall("speed 3 M2 5 1"));
    EXPECT_EQ((Lines{"speed 3 M2 0 1 @dispatcher", "speed 3 M2 5 1 @dispatcher"}), b.callsOf("speed"));
    EXPECT_EQ(5u, locoB->getSpeedStep());
    EXPECT_TRUE(layout.awaitTrack("MM loco a=3 f0=0 v=6 "));

    // An accessory switched on for half a second: B hears it switched on, then off by the service.
    Pointer<SwitchDecoder> accessoryA = accessory(stationA, "M", 6);
    Pointer<SwitchDecoder> accessoryB = accessory(stationB, "M", 6);
    accessoryB->addListener(vorn::StaticPointer<zel_client::SwitchDecoderListener>(&b.log));
    accessoryA->setPort(1, 1, 500);
    EXPECT_EQ(1u, accessoryA->getPortState());
    ASSERT_TRUE(b.log.awaitCall("port 6 M 1 0"));
    EXPECT_EQ((Lines{"port 6 M 1 1 @dispatcher", "port 6 M 1 0 @dispatcher"}), b.callsOf("port"));
    EXPECT_EQ(0u, accessoryB->getPortState());

    // A contact of the HSI-88's module on the right bus: a pulse between two reads is still held.
    Pointer<zel_client::FunctionGroupFeedback> feedback =
        b.service->getDigitalSystem(2)->getFunctionGroupFeedback();
    Pointer<zel_client::Feedback> contact = feedback->getFeedback(feedback->getFeedbackBus("right"), 1);
    contact->addListener(vorn::StaticPointer<zel_client::FeedbackListener>(&b.log));
    EXPECT_EQ(0u, contact->getMaxValue());
    layout.feedback->send("contact 1 1 1\n");
    ASSERT_TRUE(b.log.awaitCall("value 1 right 1"));
    layout.feedback->send("contact 1 1 0\n");
    ASSERT_TRUE(b.log.awaitCall("value 1 right 0"));
    EXPECT_EQ((Lines{"value 1 right 1 @dispatcher", "value 1 right 0 @dispatcher"}), b.callsOf("value"));
    EXPECT_EQ(1u, contact->getMaxValue());
    EXPECT_EQ(0u, contact->getMaxValue());

    a.service->disconnect();
    b.service->disconnect();
}

TEST(ClientDecodersE2eTest, ARestartAnnouncedByTheServiceRefreshesTheSystemBeforeItsListenersHear) {
    LayoutStationService layout(true);
    ASSERT_TRUE(layout.start());
    Pointer<RecordingConnector> recorder =
        vorn::DynamicPointer<RecordingConnector>(new RecordingConnector(layout.port));
    Client a{Pointer<vorn::TcpConnector>(recorder)};
    a.service->connect();
    Pointer<DigitalSystem> station = a.service->getDigitalSystem(1);
    station->addListener(vorn::StaticPointer<zel_client::DigitalSystemListener>(&a.log));
    loco(station, "M2", 3);
    accessory(station, "M", 6);

    // What A had sent when its listener heard of the restart, from the restart on.
    const std::size_t before = recorder->requests().size();
    Lines sentBeforeTold;
    a.log.onCall("restart", [&] {
        const std::vector<RecordingConnector::Request> all = recorder->requests();
        for (std::size_t i = before; i < all.size(); ++i)
            sentBeforeTold.push_back(all[i].text + " @" + a.threadOf(all[i].thread));
    });
    LineClient raw(layout.port);
    EXPECT_EQ("<Response Errors=\"0\" System=\"1\"/>", e2e::request(raw, "<Restart System=\"1\"/>"));
    ASSERT_TRUE(a.log.awaitCall("restart"));
    a.log.onCall("", nullptr);

    EXPECT_EQ((Lines{"restart @dispatcher"}), a.callsOf("restart"));
    EXPECT_EQ(
        (Lines{"<Query System=\"1\"><System/></Query> @dispatcher", "<Query><Power/></Query> @dispatcher",
               "<Query><Decoder Address=\"6\" Protocol=\"M\"/></Query> @dispatcher",
               "<Query><Loco Address=\"3\" Protocol=\"M2\"/></Query> @dispatcher"}),
        sentBeforeTold);
    a.service->disconnect();
}

} // namespace


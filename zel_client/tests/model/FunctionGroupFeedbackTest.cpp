// The feedback contacts of a system as the client sees them, against the scripted fake service.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/core/LanguageCode.h"
#include "vorn/core/Pointer.h"
#include "zel_client/errors/ZelNls.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/Feedback.h"
#include "zel_client/model/FeedbackBus.h"
#include "zel_client/model/FunctionGroupFeedback.h"
#include "zel_client/tests/ClientRig.h"
#include "zel_client/tests/LayoutScript.h"
#include "zel_client/tests/doubles/FakeZelServer.h"
#include "zel_client/tests/doubles/XmlText.h"

namespace {

using rig::ClientRig;
using rig::Lines;
using rig::outcome;
using Fake = FakeZelServer;
using vorn::Pointer;
using zel_client::Feedback;
using zel_client::FeedbackBus;
using zel_client::FunctionGroupFeedback;

// Builds the query the client sends to read one contact, for example query(5, "right").
std::string query(uint32_t address, const std::string& bus) {
    return "<Query><Feedback Address=\"" + std::to_string(address) + "\" Bus=\"" + bus + "\"/></Query>";
}

// Builds a group from bus elements with a null system, so only the reading is exercised and no
// service is involved.
Pointer<FunctionGroupFeedback> group(const std::string& busses) {
    return vorn::DynamicPointer<FunctionGroupFeedback>(new FunctionGroupFeedback(
        Pointer<zel_client::DigitalSystem>(),
        xmltext::parse("<FunctionGroup Name=\"feedback\">" + busses + "</FunctionGroup>")));
}

// Builds a bus whose addresses run from 1 to 16.
std::string bus(const std::string& id) {
    return "<FeedbackBus Bus=\"" + id + "\" MinAddress=\"1\" MaxAddress=\"16\"/>";
}

// The feedback group of the layout.
struct Layout : rig::LayoutClient {
    // The group comes from the rig's system, so contacts query the scripted fake.
    Layout() : feedback(system->getFunctionGroupFeedback()) {}

    // The contact, the log listening to it.
    Pointer<Feedback> contact(const std::string& bus, uint32_t address) {
        // The first request for a bus and address sends the query. The listener is added after, so
        // that first value is never heard.
        Pointer<Feedback> made = feedback->getFeedback(feedback->getFeedbackBus(bus), address);
        made->addListener(vorn::StaticPointer<zel_client::FeedbackListener>(&client.log));
        return made;
    }

    Pointer<FunctionGroupFeedback> feedback;
};

// The busses come back sorted by id, whatever their order in the XML. A lookup needs the exact
// case, so "Left" is refused.
TEST(FunctionGroupFeedbackTest, BussesInIdOrder) {
    Pointer<FunctionGroupFeedback> feedback = group(bus("right") + bus("left") + bus("middle"));
    Pointer<Pointer<FeedbackBus>> all = feedback->getFeedbackBusses();
    ASSERT_EQ(3, all.size());
    EXPECT_EQ("left", (*all[0])->getId());
    EXPECT_EQ("middle", (*all[1])->getId());
    EXPECT_EQ("right", (*all[2])->getId());
    EXPECT_TRUE(feedback->getFeedbackBus("left") == *all[0]);
    EXPECT_EQ(0, group("")->getFeedbackBusses().size());
    EXPECT_EQ("client: Feedbackbus 'x' invalid.", outcome([&] { feedback->getFeedbackBus("x"); }));
    EXPECT_EQ("client: Feedbackbus 'Left' invalid.", outcome([&] { feedback->getFeedbackBus("Left"); }));
}

// A MinAddress above MaxAddress is kept as read, with no check on the range.
TEST(FunctionGroupFeedbackTest, ABusIsReadAsItComes) {
    Pointer<FeedbackBus> right =
        group("<FeedbackBus Bus=\"right\" MinAddress=\"9\" MaxAddress=\"3\"/>")->getFeedbackBus("right");
    EXPECT_EQ(9u, right->getMinAddress());
    EXPECT_EQ(3u, right->getMaxAddress());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<FeedbackBus MinAddress=\"1\" MaxAddress=\"16\"/>", "xml: Xml-attribute 'Bus' missing."},
        {"<FeedbackBus Bus=\"left\" MaxAddress=\"16\"/>", "xml: Xml-attribute 'MinAddress' missing."},
        {"<FeedbackBus Bus=\"left\" MinAddress=\"1\"/>", "xml: Xml-attribute 'MaxAddress' missing."},
        {"<FeedbackBus Bus=\"left\" MinAddress=\"1\" MaxAddress=\"x\"/>", "converter: "},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(outcome([&] { group(c.first); }), ::testing::StartsWith(c.second)) << c.first;
    }
    // A later reading that fails keeps the busses read before the bad one.
    Pointer<FunctionGroupFeedback> feedback = group(bus("left"));
    EXPECT_NE("ok", outcome([&] {
                  feedback->parse(xmltext::parse("<FunctionGroup>" + bus("middle") +
                                                 "<FeedbackBus Bus=\"right\"/></FunctionGroup>"));
              }));
    EXPECT_EQ(1, feedback->getFeedbackBusses().size());
    EXPECT_EQ("middle", (*feedback->getFeedbackBusses()[0])->getId());
}

// The ids left, middle and right get descriptions from the installed ZelNls in its language. Any
// other id, "Left" included, is described by the id itself.
TEST(FunctionGroupFeedbackTest, BusDescriptionsInEnglishAndGerman) {
    Pointer<FunctionGroupFeedback> feedback = group(bus("left") + bus("middle") + bus("right") + bus("Left"));
    const std::vector<std::vector<std::string>> cases = {
        {"left", "left line", "Linker Strang"},
        {"middle", "middle line", "Mittlerer Strang"},
        {"right", "right line", "Rechter Strang"},
        {"Left", "Left", "Left"},
    };
    for (const auto& c : cases) {
        // pNls is shared by every description, so the language installed last decides the text
        // that the next read returns.
        zel_client::ZelNls::pNls =
            vorn::DynamicPointer<vorn::Nls>(new zel_client::ZelNls(vorn::LanguageCode("EN")));
        EXPECT_EQ(c[1], feedback->getFeedbackBus(c[0])->getDescription());
        zel_client::ZelNls::pNls =
            vorn::DynamicPointer<vorn::Nls>(new zel_client::ZelNls(vorn::LanguageCode("DE")));
        EXPECT_EQ(c[2], feedback->getFeedbackBus(c[0])->getDescription());
    }
    // Cleared so that later tests do not run with the German one still installed.
    zel_client::ZelNls::pNls = nullptr;
}

// Contacts are cached under the address followed by the bus id, here "5right". A second request
// returns the same object and sends no query.
TEST(FunctionGroupFeedbackTest, OneContactPerBusAndAddressReadOnce) {
    Layout layout;
    layout.script.answer(query(5, "right"), Fake::feedback("right", 5, 1));
    Pointer<Feedback> contact = layout.contact("right", 5);
    EXPECT_TRUE(layout.contact("right", 5) == contact);
    EXPECT_TRUE(layout.feedback->findFeedback("5right") == contact);
    EXPECT_TRUE(layout.feedback->findFeedback("5left").isNull());
    EXPECT_TRUE(contact->getBus() == layout.feedback->getFeedbackBus("right"));
    // Neither the address nor the bus's range is checked here: the service answers.
    layout.contact("left", 99);
    EXPECT_EQ((Lines{query(5, "right"), query(99, "left")}), layout.sent());
    // The value 1 came from the first query. The maximum stays 1 on a second read because the
    // value is still 1.
    EXPECT_EQ(1u, contact->getValue());
    EXPECT_EQ(1u, contact->getMaxValue());
    EXPECT_EQ(1u, contact->getMaxValue());
    EXPECT_EQ(Lines{}, layout.heard());
}

// Of the two 1 events only the first is told. The maximum holds the 1 after the value fell to 0.
// The first read of the maximum returns 1 and the next returns the current 0. Events for the
// uncached 6right and 5left are dropped.
TEST(FunctionGroupFeedbackTest, APulseBetweenTwoReadsIsHeldOnce) {
    Layout layout;
    Pointer<Feedback> contact = layout.contact("right", 5);
    layout.sent();
    layout.events({Fake::feedbackElement("right", 5, 1), Fake::feedbackElement("right", 5, 1),
                   Fake::feedbackElement("right", 5, 0), Fake::feedbackElement("right", 6, 1),
                   Fake::feedbackElement("left", 5, 1)});
    EXPECT_EQ(
        (Lines{"value 5 right 1 @dispatcher", "value 5 right 0 @dispatcher", "error mark 0 @dispatcher"}),
        layout.heard());
    EXPECT_EQ(0u, contact->getValue());
    EXPECT_EQ(1u, contact->getMaxValue());
    EXPECT_EQ(0u, contact->getMaxValue());
    EXPECT_TRUE(layout.feedback->findFeedback("6right").isNull());
    EXPECT_EQ(Lines{}, layout.sent());
}

// The answers come in order. Creation gets 1. The first query gets an empty answer and keeps 1.
// The second gets an error that sets 0 without throwing or telling anyone. The restart gets 1
// again.
TEST(FunctionGroupFeedbackTest, QueryTakesTheValueAndAnErrorClearsItSilently) {
    Layout layout;
    layout.script.answer(query(5, "right"),
                         std::vector<std::string>{Fake::feedback("right", 5, 1), Fake::answer(1, ""),
                                                  Fake::error(1, 25, "Error: address is invalid."),
                                                  Fake::feedback("right", 5, 1)});
    Pointer<Feedback> contact = layout.contact("right", 5);
    contact->query();
    EXPECT_EQ(1u, contact->getValue());
    contact->query();
    EXPECT_EQ(0u, contact->getValue());
    EXPECT_EQ(0u, contact->getMaxValue());
    EXPECT_EQ(Lines{}, layout.heard());

    // From 0 to 1 again through a restart: told on the restarting thread.
    layout.script.answer("<Restart System=\"1\"/>", Fake::answer(1, ""));
    layout.system->restart();
    EXPECT_EQ((Lines{"value 5 right 1 @caller", "restart @caller"}), layout.heard());

    // A script that never replies makes the query fail at the communication level, and the value
    // stays at the 1 read on restart.
    layout.client.fake.setScript([](const std::string&) { return std::vector<Fake::Reply>{}; });
    EXPECT_THAT(outcome([&] { contact->query(); }), ::testing::StartsWith("communication: "));
    EXPECT_EQ(1u, contact->getValue());
}

// The first read is answered with an error and nothing is cached under "5right". The retry
// therefore sends the query again and succeeds.
TEST(FunctionGroupFeedbackTest, AFailedFirstReadCachesNothing) {
    Layout layout;
    layout.script.answer(query(5, "right"),
                         std::vector<std::string>{Fake::error(1, 25, "Error: address is invalid."),
                                                  Fake::feedback("right", 5, 0)});
    EXPECT_EQ("service: Zel-service reports: Error: address is invalid.",
              outcome([&] { layout.contact("right", 5); }));
    EXPECT_TRUE(layout.feedback->findFeedback("5right").isNull());
    EXPECT_EQ("ok", outcome([&] { layout.contact("right", 5); }));
    EXPECT_EQ((Lines{query(5, "right"), query(5, "right")}), layout.sent());
}

} // namespace

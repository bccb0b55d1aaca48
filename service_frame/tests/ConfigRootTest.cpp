/*
 * Tests readConfigRoot in its two forms. One reports the failure kind through an out-parameter and
 * returns null. The other, a template, throws the caller's exception type, built from the message
 * number that matches the failure and a detail text. A broken text is expected to surface as the
 * parser's own exception.
 */
#include "service_frame/ConfigRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/support/TempDirectory.h"
#include "vorn/core/Exception.h"

namespace {

using service_test::TempDirectory;
using service_test::writeFile;

// A service's exception as the frame throws it: the message number and the detail.
struct Refusal {
    explicit Refusal(unsigned int messageId) : id(messageId) {}
    Refusal(unsigned int messageId, std::string text) : id(messageId), detail(std::move(text)) {}
    unsigned int id;
    std::string detail;
};

// Three distinct numbers, so each catch can tell which failure was mapped to which id.
const unsigned int OPEN_ID = 3;
const unsigned int READ_ID = 7;
const unsigned int NO_CONFIG_ID = 4;

vorn::Pointer<vorn::XmlElement> readAsService(const std::string& fileName) {
    return readConfigRoot<Refusal>(fileName, OPEN_ID, READ_ID, NO_CONFIG_ID);
}

TEST(ConfigRootTest, EachFailureIsTheServicesOwnMessage) {
    TempDirectory directory;
    const std::string missing = directory.file("Missing.xml");
    const std::string other = directory.file("Other.xml");
    writeFile(other, "<Other><Service/></Other>");

    // Starts as NONE, so the expectation below shows that the call set OPEN.
    ConfigRootFailure failure = ConfigRootFailure::NONE;
    EXPECT_TRUE(readConfigRoot(missing, failure).isNull());
    EXPECT_EQ(failure, ConfigRootFailure::OPEN);
    EXPECT_TRUE(readConfigRoot(other, failure).isNull());
    EXPECT_EQ(failure, ConfigRootFailure::NO_CONFIG);

    try {
        readAsService(missing);
        ADD_FAILURE() << "a missing file was read";
    } catch (const Refusal& refusal) {
        EXPECT_EQ(refusal.id, OPEN_ID);
        // A file that cannot be opened carries its path as the detail.
        EXPECT_EQ(refusal.detail, missing);
    }
    try {
        readAsService(other);
        ADD_FAILURE() << "a root other than Config was taken";
    } catch (const Refusal& refusal) {
        EXPECT_EQ(refusal.id, NO_CONFIG_ID);
        // A root other than Config carries no detail.
        EXPECT_EQ(refusal.detail, "");
    }
}

TEST(ConfigRootTest, TheConfigRootWithItsChildren) {
    TempDirectory directory;
    const std::string file = directory.file("Service.xml");
    writeFile(file, "<?xml version=\"1.0\"?>\n<Config>\n  <Service><Port>7</Port></Service>\n</Config>\n");

    // Starts as OPEN, so NONE below shows that a success resets the out-parameter.
    ConfigRootFailure failure = ConfigRootFailure::OPEN;
    vorn::Pointer<vorn::XmlElement> root = readConfigRoot(file, failure);
    EXPECT_EQ(failure, ConfigRootFailure::NONE);
    ASSERT_FALSE(root.isNull());
    EXPECT_EQ(root->getName(), "Config");
    EXPECT_FALSE(root->getElement("Service").isNull());
    EXPECT_FALSE(readAsService(file).isNull());
}

// A text that is no XML is told by the parser in its own words, which the services pass on.
TEST(ConfigRootTest, TextThatIsNoXmlThrowsTheParsersException) {
    TempDirectory directory;
    // An empty text, a text cut off inside a tag, and a mismatched end tag. Refusal does not
    // derive from vorn::Exception, so the test only passes if the parser's exception leaves the
    // call rather than a Refusal with READ_ID.
    for (const char* text : {"", "<Config><", "<Config></Other>"}) {
        // The same file is rewritten in each round.
        const std::string file = directory.file("Broken.xml");
        writeFile(file, text);
        EXPECT_THROW(readAsService(file), vorn::Exception) << "'" << text << "'";
    }
}

} // namespace

/*
 * Tests loading and saving of the suite configuration file, one fresh program directory per test.
 * Each test writes XML into the directory, calls ConfigManager::loadCfgSuite, and checks either
 * the values it reads or the SuiteException message id and text it throws. Save tests call
 * saveCfgSuite and compare the file byte for byte. Some save tests run the save in a child process
 * with lowered rights or a file size limit, and check that a failed save leaves the old file and
 * no other file behind. The static message catalogue is cleared around every test, so the English
 * texts apply unless a test sets a language.
 */
#include "zelsuite/config/ConfigManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <filesystem>
#include <functional>
#include <string>

#include "../support/GuiTestSupport.h"
#include "vorn/DataConverterException.h"
#include "vorn/Exception.h"
#include "vorn/XmlException.h"
#include "vorn/XmlParserException.h"
#include "vorn/platform/AtomicWrite.h"
#include "zelsuite/common/SuiteException.h"
#include "zelsuite/common/SuiteNls.h"

namespace {

const char FILE_NAME[] = "ZelSuite.xml";

class ConfigManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Clearing the catalogue gives the English message texts that the other tests expect;
        // TearDown clears it again so that a language set by one test does not reach the next.
        SuiteNls::pSuiteNls = nullptr;
    }
    void TearDown() override { SuiteNls::pSuiteNls = nullptr; }

    // Replaces the config file with the given text and loads it; whatever the load throws passes
    // to the caller.
    vorn::Pointer<CfgSuite> loadText(const std::string& text) {
        dir.write(FILE_NAME, text);
        return ConfigManager::loadCfgSuite();
    }

    // The message id of the SuiteException that body throws, and its text; 0 when it throws none.
    static std::pair<unsigned int, std::string> suiteFailure(const std::function<void()>& body) {
        try {
            body();
        } catch (const SuiteException& e) {
            return {e.getMessageId(), e.getMessage()};
        }
        return {0, ""};
    }

    // Every test gets its own directory, and the config file is looked up inside it; SetUp stops
    // at once if the directory could not be created.
    TestProgramDir dir;
};

// Wraps the inner elements as the single Suite under Config, the nesting the loader needs.
std::string suiteText(const std::string& inner) {
    return "<Config><Suite>" + inner + "</Suite></Config>";
}

// No file was written, so opening fails with id 78, and the text ends with the full path: the
// directory joined with a slash and the file name.
TEST_F(ConfigManagerTest, MissingFileIsMessage78WithTheFullPath) {
    std::pair<unsigned int, std::string> failure = suiteFailure([] { ConfigManager::loadCfgSuite(); });
    EXPECT_EQ(failure.first, 78u);
    EXPECT_EQ(failure.second, "Error while opening the configfile: " + dir.filePath(FILE_NAME));
    EXPECT_EQ(dir.filePath(FILE_NAME), (dir.path() + "/ZelSuite.xml").toStdString());
}

// Each expected failure type shows where a text is rejected: the XML parser, the check for the
// Config/Suite elements (id 80), element uniqueness, or converting a value.
TEST_F(ConfigManagerTest, FilesThatAreNoSuiteFile) {
    EXPECT_THROW(loadText(""), vorn::XmlMainElementMissingException);
    EXPECT_THROW(loadText("<Config><Suite>"), vorn::XmlParserException);
    EXPECT_EQ(suiteFailure([&] { loadText("<Settings><Suite><Services/></Suite></Settings>"); }).first, 80u);
    EXPECT_EQ(suiteFailure([&] { loadText("<Config><Service/></Config>"); }).first, 80u);
    EXPECT_THROW(loadText("<Config><Suite><Services/></Suite><Suite><Services/></Suite></Config>"),
                 vorn::XmlNameNotUniqueException);
    // A Suite without a Services element is expected to fail with a null pointer exception, not
    // with a SuiteException.
    EXPECT_THROW(loadText(suiteText("<Nls>DE</Nls>")), vorn::NullPointerException);
    EXPECT_THROW(loadText(suiteText("<Nls>DE</Nls><Nls>NL</Nls><Services/>")),
                 vorn::XmlNameNotUniqueException);
    EXPECT_THROW(loadText(suiteText("<StartVandrel>maybe</StartVandrel><Services/>")),
                 vorn::DataConverterException);
    EXPECT_THROW(loadText(suiteText("<Services><Service><Port>abc</Port></Service></Services>")),
                 vorn::DataConverterException);
    // A directory where the file should be opens but cannot be read: a read error, not a broken text.
    ASSERT_TRUE(QDir(dir.path()).remove(FILE_NAME));
    ASSERT_TRUE(QDir(dir.path()).mkdir(FILE_NAME));
    // With a directory in place of the file, opening works but reading does not, so the id is 79
    // and the text names no path.
    std::pair<unsigned int, std::string> failure = suiteFailure([] { ConfigManager::loadCfgSuite(); });
    EXPECT_EQ(failure.first, 79u);
    EXPECT_EQ(failure.second, "Error while reading the configfile.");
}

// Each case lists the values it expects after loading its inner text; elements that are absent or
// empty give the defaults of the first case: empty Nls, both flags false, 16 and 32.
TEST_F(ConfigManagerTest, ValuesAndTheirDefaults) {
    struct Case {
        const char* inner;
        std::string nls;
        bool startZelService;
        bool startVandrel;
        uint32_t feedback;
        uint32_t keyboard;
        size_t services;
    };
    const Case cases[] = {
        {"<Services/>", "", false, false, 16, 32, 0},
        {"<Nls>de</Nls><StartZelService> TRUE </StartZelService><StartVandrel>yes</StartVandrel>"
         "<ShownFeedbackElements>h10</ShownFeedbackElements><ShownKeyboardElements>300</"
         "ShownKeyboardElements>"
         "<Services/>",
         "de", true, true, 16, 300, 0},
        {"<Nls/><StartZelService>0</StartZelService><Services><Service/><Service/></Services>", "", false,
         false, 16, 32, 2},
        // A Service outside Services is no service of the list.
        {"<Service><Host>x</Host></Service><Services><Service/></Services>", "", false, false, 16, 32, 1},
    };
    // SCOPED_TRACE puts the inner text in any failure message, so the failing case can be seen.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        vorn::Pointer<CfgSuite> config = loadText(suiteText(c.inner));
        EXPECT_EQ(config->getNls(), c.nls);
        EXPECT_EQ(config->isStartZelService(), c.startZelService);
        EXPECT_EQ(config->isStartVandrel(), c.startVandrel);
        EXPECT_EQ(config->getShownFeedbackElements(), c.feedback);
        EXPECT_EQ(config->getShownKeyboardElements(), c.keyboard);
        EXPECT_EQ(config->getServices().size(), c.services);
    }
}

// A service with no Enabled is expected to read as disabled, and one with no Host as "localhost".
// The first two services have no Port and the third has hC8C8, and all three expect 51400.
TEST_F(ConfigManagerTest, ServiceEntries) {
    vorn::Pointer<CfgSuite> config =
        loadText(suiteText("<Services><Service><Host>railpc</Host></Service><Service/>"
                           "<Service><Enabled>1</Enabled><Host>10.0.0.2</Host><Port>hC8C8</Port></Service>"
                           "</Services>"));
    std::vector<vorn::Pointer<CfgSuiteService>>& services = config->getServices();
    ASSERT_EQ(services.size(), 3u);
    EXPECT_FALSE(services[0]->isEnabled());
    EXPECT_EQ(services[0]->getHost(), "railpc");
    EXPECT_EQ(services[0]->getPort(), 51400u);
    EXPECT_EQ(services[1]->getHost(), "localhost");
    EXPECT_EQ(services[1]->getPort(), 51400u);
    EXPECT_TRUE(services[2]->isEnabled());
    EXPECT_EQ(services[2]->getHost(), "10.0.0.2");
    EXPECT_EQ(services[2]->getPort(), 51400u);
}

// The loaded text has a prolog, a comment, an unknown sibling, an attribute and an unknown Extra
// element, and none of them appear in the expected output. The output is built only from the
// object's values, with tabs for indentation and booleans written as 1 or 0.
TEST_F(ConfigManagerTest, SavedFileIsRewrittenWholeFromTheObjects) {
    vorn::Pointer<CfgSuite> config = loadText(
        "<?xml version=\"1.0\"?>\n<Config><!-- mine --><Other/><Suite a=\"1\"><Nls>nl</Nls><Extra>x</Extra>"
        "<StartZelService>TRUE</StartZelService><ShownKeyboardElements>7</ShownKeyboardElements>"
        "<Services><Service><Enabled>yes</Enabled><Host>a&amp;b</Host><Port>hC8C8</Port></Service>"
        "<Service><Host>second</Host><Port>4711</Port></Service></Services></Suite></Config>");
    config->setShownFeedbackElements(24);
    ConfigManager::saveCfgSuite(config);
    // Enabled is written for each service, 0 where the input had none, and the port is written in
    // decimal whatever form it was read in.
    EXPECT_EQ(dir.read(FILE_NAME), "<Config>\n"
                                   "\t<Suite>\n"
                                   "\t\t<Nls>nl</Nls>\n"
                                   "\t\t<StartZelService>1</StartZelService>\n"
                                   "\t\t<StartVandrel>0</StartVandrel>\n"
                                   "\t\t<ShownFeedbackElements>24</ShownFeedbackElements>\n"
                                   "\t\t<ShownKeyboardElements>7</ShownKeyboardElements>\n"
                                   "\t\t<Services>\n"
                                   "\t\t\t<Service>\n"
                                   "\t\t\t\t<Enabled>1</Enabled>\n"
                                   "\t\t\t\t<Host>a&amp;b</Host>\n"
                                   "\t\t\t\t<Port>51400</Port>\n"
                                   "\t\t\t</Service>\n"
                                   "\t\t\t<Service>\n"
                                   "\t\t\t\t<Enabled>0</Enabled>\n"
                                   "\t\t\t\t<Host>second</Host>\n"
                                   "\t\t\t\t<Port>4711</Port>\n"
                                   "\t\t\t</Service>\n"
                                   "\t\t</Services>\n"
                                   "\t</Suite>\n"
                                   "</Config>\n");

    // What was written reads back the same.
    vorn::Pointer<CfgSuite> again = ConfigManager::loadCfgSuite();
    // The written text must load and save again without an exception; the escaped ampersand reads
    // back as a plain one.
    ConfigManager::saveCfgSuite(again);
    EXPECT_EQ(again->getServices()[0]->getHost(), "a&b");
    EXPECT_EQ(again->getShownFeedbackElements(), 24u);
}

// Even with every value at its default, all six children are written, and an empty service list is
// written as a self-closing element.
TEST_F(ConfigManagerTest, EmptySuiteIsSavedWithAllSixChildren) {
    ConfigManager::saveCfgSuite(loadText(suiteText("<Services/>")));
    EXPECT_EQ(dir.read(FILE_NAME), "<Config>\n"
                                   "\t<Suite>\n"
                                   "\t\t<Nls></Nls>\n"
                                   "\t\t<StartZelService>0</StartZelService>\n"
                                   "\t\t<StartVandrel>0</StartVandrel>\n"
                                   "\t\t<ShownFeedbackElements>16</ShownFeedbackElements>\n"
                                   "\t\t<ShownKeyboardElements>32</ShownKeyboardElements>\n"
                                   "\t\t<Services/>\n"
                                   "\t</Suite>\n"
                                   "</Config>\n");
}

// Saves in a child process without the rights of root, which no permission refuses. Returns the message
// id the save failed with, 0 when it succeeded.
int saveUnprivileged(vorn::Pointer<CfgSuite> config) {
    // The save's message id becomes the child's result. Any other exception gives 1 so it is not
    // mistaken for success, which is 0.
    return vorn::platform::runUnprivileged([config] {
        try {
            ConfigManager::saveCfgSuite(config);
        } catch (const SuiteException& e) {
            // Cast to int because the child's result is an int.
            return static_cast<int>(e.getMessageId());
        } catch (...) {
            return 1;
        }
        return 0;
    });
}

// Both refusals must report id 78 and leave the original text in place.
TEST_F(ConfigManagerTest, WriteProtectedFileOrDirectoryIsRefusedAndLeftAsItWas) {
    namespace fs = std::filesystem;
    const std::string original = suiteText("<Nls>DE</Nls><Services/>");
    vorn::Pointer<CfgSuite> config = loadText(original);
    config->setNls("NL");
    const fs::path directory(dir.path().toStdString());
    const fs::path file(dir.filePath(FILE_NAME));

    fs::permissions(directory, fs::perms::all);
    // Read-only file in a fully writable directory: replacing it is still expected to fail with
    // 78.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(saveUnprivileged(config), 78);
    EXPECT_EQ(dir.read(FILE_NAME), original);

    // A directory that takes no new file: the file itself may be written, but not replaced.
    fs::permissions(file, fs::perms::all);
    fs::permissions(directory, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(saveUnprivileged(config), 78);
    // Owner rights are given back before the read so that the fixture can read the file and later
    // remove the directory.
    fs::permissions(directory, fs::perms::owner_all);
    EXPECT_EQ(dir.read(FILE_NAME), original);
    // Hidden files are counted too, so a temporary file left by the failed save would make the
    // count more than 1.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(ConfigManagerTest, FailedWriteLeavesTheOldFileByteIdentical) {
    const std::string original = suiteText("<Nls>DE</Nls><Services/>");
    vorn::Pointer<CfgSuite> config = loadText(original);
    // Forty empty services make the saved text longer than the 100-byte limit, so the write must
    // fail part way.
    for (int i = 0; i < 40; ++i) {
        config->getServices().push_back(vorn::DynamicPointer<CfgSuiteService>(
            new CfgSuiteService(vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Service")))));
    }
    // The disk takes fewer bytes than the new text needs.
    int result = vorn::platform::runWithFileSizeLimit(100, [config] {
        try {
            ConfigManager::saveCfgSuite(config);
        } catch (const SuiteException& e) {
            return static_cast<int>(e.getMessageId());
        } catch (...) {
            return 1;
        }
        return 0;
    });
    // 81 is the id expected when writing the new text fails; the old bytes must stay and no second
    // file may remain.
    EXPECT_EQ(result, 81);
    EXPECT_EQ(dir.read(FILE_NAME), original);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// With the DE catalogue the same opening failure has a translated text that still ends with the
// path.
TEST_F(ConfigManagerTest, MessagesFollowTheCatalogueLanguage) {
    SuiteNls::pSuiteNls =
        vorn::Pointer<vorn::Nls>(vorn::DynamicPointer<vorn::Nls>(new SuiteNls(vorn::LanguageCode("DE"))));
    // The literal is split after the hex escape because a hex escape in C++ takes every hex digit
    // that follows it, so the "ff" would become part of the escape.
    EXPECT_EQ(suiteFailure([] { ConfigManager::loadCfgSuite(); }).second, "Fehler beim \xD6"
                                                                          "ffnen der Konfigurationsdatei: " +
                                                                              dir.filePath(FILE_NAME));
}

} // namespace

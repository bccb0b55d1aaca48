#include "service_frame/ServiceMain.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vorn/core/Exception.h"

namespace {

// A command line as main receives it.
class CommandLine {
public:
    explicit CommandLine(std::vector<std::string> words) : texts(std::move(words)) {
        for (std::string& text : texts) {
            pointers.push_back(&text[0]);
        }
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts.size()); }
    char** argv() { return pointers.data(); }

private:
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

TEST(ServiceMainTest, StartSettingsFromTheFirstArgumentAndOneLineWhenNotUnderstood) {
    const ArgumentLines zel{"ZelService", " (ZelService --help shows its form)"};
    const ArgumentLines vandrel{"VandrelService", ""};
    struct Case {
        std::vector<std::string> words;
        ArgumentLines lines;
        std::string errors;
        std::string language;
        bool xmlMessages;
    };
    const Case cases[] = {
        {{"Service"}, zel, "", "EN", false},
        // Only the first argument is read.
        {{"Service", "<Meta LanguageCode='DE' XmlMessages='1'/>", "<Meta LanguageCode='NL'/>"},
         zel,
         "",
         "DE",
         true},
        {{"Service", "garbage"},
         zel,
         "ZelService: argument not understood, the defaults are used (ZelService --help shows its form): "
         "garbage\n",
         "EN",
         false},
        {{"Service", "<Other LanguageCode='DE'/>"},
         vandrel,
         "VandrelService: argument not understood, the defaults are used: <Other LanguageCode='DE'/>\n",
         "EN",
         false},
        // What was read before the attribute that does not convert holds.
        {{"Service", "<Meta LanguageCode='NL' XmlMessages='maybe' ConsoleInput='1'/>"},
         vandrel,
         "VandrelService: attribute XmlMessages='maybe' of the argument not understood; XmlMessages, "
         "ConfigFileName and ConsoleInput keep their defaults\n",
         "NL",
         false},
        {{"Service", "<Meta ConsoleInput='maybe'/>"},
         zel,
         "ZelService: attribute ConsoleInput='maybe' of the argument not understood; ConsoleInput keeps its "
         "default (ZelService --help shows its form)\n",
         "EN",
         false},
    };
    for (const Case& c : cases) {
        CommandLine line(c.words);
        std::ostringstream errors;
        vorn::Pointer<ConfigMeta> meta = readStartSettings(line.argc(), line.argv(), c.lines, errors);
        EXPECT_EQ(errors.str(), c.errors) << c.words.back();
        EXPECT_EQ(meta->getLanguageCode().toString(), c.language) << c.words.back();
        EXPECT_EQ(meta->isXmlMessages(), c.xmlMessages) << c.words.back();
    }
}

// A service as the frame makes it: it records what it was made with, and its run loop returns or
// fails as the test says.
class FakeService {
public:
    enum Outcome { RETURNS, RUN_FAILS, MAKING_FAILS };

    FakeService(std::string programPath, vorn::Pointer<ConfigMeta> meta) {
        if (outcome == MAKING_FAILS) {
            throw vorn::Exception("not made");
        }
        madeWith = programPath;
        language = meta->getLanguageCode().toString();
        ++alive;
    }
    ~FakeService() { --alive; }

    void run() {
        ++runs;
        if (outcome == RUN_FAILS) {
            throw vorn::Exception("stop failed");
        }
    }
    void shutDown() {}

    static Outcome outcome;
    static std::string madeWith;
    static std::string language;
    static int alive;
    static int runs;
};

FakeService::Outcome FakeService::outcome = FakeService::RETURNS;
std::string FakeService::madeWith;
std::string FakeService::language;
int FakeService::alive = 0;
int FakeService::runs = 0;

// The exit code tells whether the run loop ended (0) or a step of the frame failed (1); either way the
// service object is gone and the library cleaned up when main returns, so that main may run again.
TEST(ServiceMainTest, ExitCodeAndServiceReleasedWhateverHappened) {
    struct Case {
        FakeService::Outcome outcome;
        int exitCode;
        int runs;
    };
    const Case cases[] = {
        {FakeService::RETURNS, 0, 1}, {FakeService::RUN_FAILS, 1, 1}, {FakeService::MAKING_FAILS, 1, 0}};
    for (const Case& c : cases) {
        FakeService::outcome = c.outcome;
        FakeService::madeWith.clear();
        FakeService::runs = 0;
        CommandLine line({"Service", "<Meta LanguageCode='NL'/>"});
        EXPECT_EQ(ServiceMain<FakeService>::main(line.argc(), line.argv(), {"Service", ""}), c.exitCode)
            << c.outcome;
        EXPECT_EQ(FakeService::runs, c.runs) << c.outcome;
        EXPECT_EQ(FakeService::alive, 0) << c.outcome;
        if (c.outcome != FakeService::MAKING_FAILS) {
            // The running file's path, and the settings of the first argument.
            EXPECT_NE(FakeService::madeWith.find("service_frame_tests"), std::string::npos)
                << FakeService::madeWith;
            EXPECT_EQ(FakeService::language, "NL");
        }
    }
}

} // namespace

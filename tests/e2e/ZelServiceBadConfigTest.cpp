// ZelService started on configuration files it cannot use: the process says why in one numbered
// message, stops and exits with 0, and the file is as it was.
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"

namespace {

using e2e::patience;
using e2e::xmlMessage;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> namesIn(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(ZelServiceBadConfigTest, RefusedFileIsReportedAndLeftAlone) {
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte) {
        everyByte += static_cast<char>(byte);
    }
    // 100 MB that must be read to the end before the bad value behind them shows.
    std::string huge = "<Config><!--" + std::string(100u * 1024 * 1024, 'c') + "-->\n";
    huge += "<Service><Server><Port>many</Port></Server></Service></Config>\n";
    struct Case {
        const char* name;
        const std::string& content;
        // Message 6 as written, XML masks included.
        std::string text;
    };
    const std::string twice =
        "<Config><Service><Systems><Velmora Id=\"1\"><Protocols><Motorola><Dip1>0</Dip1>"
        "<Dip1>1</Dip1></Motorola></Protocols></Velmora></Systems></Service></Config>";
    const std::string badId = "<Config><Service><Systems><Hsi88 Id=\"two\"/></Systems></Service></Config>";
    const Case cases[] = {
        {"a setting twice", twice,
         "Service not started. Error at configfile. Xml-error: The name is not unique."},
        {"a system id that is no number", badId,
         "Service not started. Error at configfile. Can not convert data. (&apos;two&apos; -&gt; unsigned "
         "long)"},
        {"every byte value", everyByte, "Service not started. Xml-error: Invalid mask found. (2, 49)"},
        {"100 MB", huge,
         "Service not started. Error at configfile. Can not convert data. (&apos;many&apos; -&gt; unsigned "
         "long)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::ServiceInstallation service;
        service.directory.write("ZelService.xml", c.content);
        auto process = service.start({"<Meta XmlMessages='1'/>"});
        EXPECT_EQ(process->wait(patience), 0);
        EXPECT_EQ(e2e::afterBanner(process->getLines()),
                  (std::vector<std::string>{"<Message Id=\"0006\" Type=\"2\">" + c.text + "</Message>",
                                            xmlMessage(2, "Service has stopped.")}));
        EXPECT_EQ(process->getErrors(), "");
        EXPECT_TRUE(readFile(service.directory.file("ZelService.xml")) == c.content) << "the file changed";
        EXPECT_EQ(namesIn(service.directory.getPath()),
                  (std::set<std::string>{"ZelService", "ZelService.xml"}));
    }
}

} // namespace

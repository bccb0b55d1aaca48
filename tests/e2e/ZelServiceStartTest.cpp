#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"

namespace {

using e2e::afterBanner;
using e2e::parserText;
using e2e::patience;
using e2e::ServiceInstallation;
using vorn::platform::ChildProcess;

const char* const ready = "Service is ready.";
const char* const stopped = "Service has stopped.";

struct FailedStart {
    const char* name;
    // Null: no file.
    const char* file;
    std::string line;
};

TEST(ZelServiceStartTest, StartThatFailsSaysWhyAndExitsWithZero) {
    const std::string malformed = "<Config><Service></Config>";
    const FailedStart cases[] = {
        {"no configuration file", nullptr, "Service not started. Error while opening the configfile: "},
        {"root element Service", "<Service/>", "Service not started. No configdata inside the configfile."},
        {"value that does not convert",
         "<Config><Service><Server><Enabled>on</Enabled></Server></Service></Config>",
         "Service not started. Error at configfile. Can not convert data. ('on' -> bool)"},
        {"malformed XML", malformed.c_str(), "Service not started. " + parserText(malformed)},
    };
    for (const FailedStart& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceInstallation service;
        std::string line = c.line;
        if (c.file == nullptr) {
            line += service.directory.file("ZelService.xml");
        } else {
            service.directory.write("ZelService.xml", c.file);
        }
        auto process = service.start({});
        EXPECT_EQ(process->wait(patience), 0);
        EXPECT_EQ(afterBanner(process->getLines()), (std::vector<std::string>{line, stopped}));
        EXPECT_EQ(process->getErrors(), "");
    }
}

TEST(ZelServiceStartTest, EachStopSignalEndsTheServiceCleanly) {
    struct Case {
        ChildProcess::Signal signal;
        const char* meta;
    };
    // With console input the signal must not wait for the end of standard input, which stays open.
    const Case cases[] = {{ChildProcess::INTERRUPT, "<Meta/>"},
                          {ChildProcess::QUIT, "<Meta/>"},
                          {ChildProcess::HANGUP, "<Meta/>"},
                          {ChildProcess::TERMINATE, "<Meta/>"},
                          {ChildProcess::INTERRUPT, "<Meta ConsoleInput='1'/>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + " " + c.meta);
        ServiceInstallation service;
        service.directory.write("ZelService.xml", "<Config/>");
        auto process = service.start({c.meta});
        ASSERT_EQ(process->awaitLine(ready, patience), ready);
        process->signal(c.signal);
        EXPECT_EQ(process->wait(patience), 0);
        EXPECT_EQ(afterBanner(process->getLines()), (std::vector<std::string>{ready, stopped}));
        EXPECT_EQ(process->getErrors(), "");
    }
}

TEST(ZelServiceStartTest, MetaArgumentSelectsMessagesAndFile) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* fileName;
        std::string readyLine;
        std::string errors;
    };
    const std::string xmlReady = "<Message Id=\"0001\" Type=\"0\">Service is ready.</Message>";
    const std::string notUnderstood =
        "ZelService: argument not understood, the defaults are used (ZelService --help shows its form): ";
    const Case cases[] = {
        {"XML messages", {"<Meta XmlMessages='1'/>"}, "ZelService.xml", xmlReady, ""},
        {"only the first argument counts",
         {"<Meta XmlMessages='1'/>", "<Meta XmlMessages='0'/>"},
         "ZelService.xml",
         xmlReady,
         ""},
        {"file named in the argument", {"<Meta ConfigFileName='Layout2'/>"}, "Layout2.xml", ready, ""},
        {"argument that does not parse leaves the defaults",
         {"<Meta XmlMessages='1'"},
         "ZelService.xml",
         ready,
         notUnderstood + "<Meta XmlMessages='1'\n"},
        // Read in the order LanguageCode, XmlMessages, ConfigFileName, ConsoleInput: German holds, the
        // file name comes after the failure and keeps its default.
        {"a value that does not convert keeps what was read before it",
         {"<Meta LanguageCode='DE' ConfigFileName='Layout2' XmlMessages='maybe'/>"},
         "ZelService.xml",
         "Der Dienst ist bereit.",
         "ZelService: attribute XmlMessages='maybe' of the argument not understood; XmlMessages, "
         "ConfigFileName and ConsoleInput keep their defaults (ZelService --help shows its form)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceInstallation service;
        service.directory.write(c.fileName, "<Config/>");
        auto process = service.start(c.arguments);
        ASSERT_EQ(process->awaitLine(c.readyLine, patience), c.readyLine);
        process->signal(ChildProcess::TERMINATE);
        EXPECT_EQ(process->wait(patience), 0);
        EXPECT_EQ(process->getLines().size(), 3u);
        EXPECT_EQ(process->getErrors(), c.errors);
    }
}

TEST(ZelServiceStartTest, Hsi88OnTheSimulatorStartsAndStopsWithTheService) {
    ServiceInstallation service;
    // The simulator's device in the service's own directory.
    const std::string devices = "VORN_DEVICE_DIR=" + service.directory.getPath();
    ChildProcess simulator(HSI88_SIM_PROGRAM, {"usb", "3", "--version", "HSI-88 Sim 1.2"}, {devices});
    ASSERT_EQ(simulator.awaitLine("USB3 ", patience), "USB3 " + service.directory.file("HsiUsb3"));
    service.directory.write("ZelService.xml",
                            "<Config><Service><Systems><Hsi88 Id=\"4\"><Enabled>1</Enabled>"
                            "<PortType>USB</PortType><Port>3</Port>"
                            "<Moduls Port=\"Left\">1</Moduls></Hsi88></Systems></Service></Config>");
    auto process = service.start({}, {devices});
    ASSERT_EQ(process->awaitLine(ready, patience), ready);
    process->signal(ChildProcess::INTERRUPT);
    EXPECT_EQ(process->wait(patience), 0);
    EXPECT_EQ(afterBanner(process->getLines()),
              (std::vector<std::string>{"HSI-88 is ready. System-Id: 4, version: HSI-88 Sim 1.2", ready,
                                        "HSI-88 has stopped. System-Id: 4", stopped}));
    EXPECT_EQ(process->getErrors(), "");
    simulator.closeInput();
    EXPECT_EQ(simulator.wait(patience), 0);
}

} // namespace

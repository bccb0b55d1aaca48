// The examples of docs/configuration.md, on the real service: how a value of the configuration file, or
// of a client's Set of Config, is read, which ones stop the start, and what an out-of-range port opens.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"
#include "tests/e2e/StationService.h"

namespace {

using e2e::patience;
using e2e::ServiceInstallation;
using e2e::xmlMessage;
using vorn::platform::ChildProcess;

const char* const meta = "<Meta XmlMessages='1' ConsoleInput='1'/>";
const std::string ready = xmlMessage(1, "Service is ready.");

std::string configFile(const std::string& service) {
    return "<Config><Service>" + service + "</Service></Config>";
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A request on the console; its answer line.
std::string console(ChildProcess& process, const std::string& request) {
    const std::size_t answered = e2e::StationService::count(process.getLines(), "<Response ");
    process.send(request + "\n");
    return process.awaitLine("<Response ", patience, answered);
}

const std::string queryConfig = "<Query><Config/></Query>";
const std::string success = "<Response Errors=\"0\" System=\"0\">";

struct ReadCase {
    const char* name;
    // The content of the Service element.
    std::string service;
    // What the answer to a Query of Config then holds; none: the value is refused.
    std::vector<std::string> held;
    // The reason of the refusal, as the service writes it.
    std::string reason;
};

const ReadCase readCases[] = {
    {"a Velmora port beyond 16 bits is kept as written",
     "<Systems><Velmora Id=\"1\"><Port>70000</Port></Velmora></Systems>",
     {"<Velmora Id=\"1\"><Enabled>0</Enabled><Port>70000</Port>"},
     ""},
    {"trailing characters are ignored",
     "<Server><Port>12abc</Port></Server>"
     "<Systems><Velmora Id=\"1\"><ShortCircuitDelay>12abc</ShortCircuitDelay>"
     "<Protocols><ShortRefreshLimit>12.7</ShortRefreshLimit></Protocols></Velmora></Systems>",
     {"<Server><Enabled>false</Enabled><Port>12</Port></Server>", "<ShortCircuitDelay>12</ShortCircuitDelay>",
      "<ShortRefreshLimit>12</ShortRefreshLimit>"},
     ""},
    {"a minus counts back from 2^32",
     "<Systems><Velmora Id=\"1\"><Port>-1</Port><ShortCircuitDelay>-1</ShortCircuitDelay></Velmora>"
     "<Hsi88 Id=\"-1\"><Port>-1</Port><Moduls Port=\"Left\">-1</Moduls></Hsi88></Systems>",
     {"<Velmora Id=\"1\"><Enabled>0</Enabled><Port>4294967295</Port>"
      "<ShortCircuitDelay>4294967295</ShortCircuitDelay>",
      "<Hsi88 Id=\"4294967295\"><Enabled>0</Enabled><PortType>usb</PortType><Port>4294967295</Port>"
      "<Moduls Port=\"Left\">4294967295</Moduls>"},
     ""},
    {"an empty number, or one that starts with a dot, is 0",
     "<Server><Port></Port></Server><Systems><Velmora Id=\"\"><ShortCircuitDelay>.5</ShortCircuitDelay>"
     "</Velmora></Systems>",
     {"<Server><Enabled>false</Enabled><Port>0</Port></Server>",
      "<Velmora Id=\"0\"><Enabled>0</Enabled><Port>1</Port><ShortCircuitDelay>0</ShortCircuitDelay>"},
     ""},
    {"hexadecimal after a lower-case h",
     "<Systems><Velmora Id=\"1\"><Protocols><Quenor><CentralId>h2045E</CentralId></Quenor></Protocols>"
     "</Velmora></Systems>",
     {"<CentralId>132190</CentralId>"},
     ""},
    {"values lose the blanks around them, texts keep those inside",
     "<Server><Binding> 127.0.0.1 </Binding></Server><Systems><Velmora Id=\"1\">"
     "<SaveDecoderStates> TRUE </SaveDecoderStates><DefaultLocoProtocol>\t a  b\t</DefaultLocoProtocol>"
     "</Velmora></Systems>",
     {"<Binding>127.0.0.1</Binding>", "<DefaultLocoProtocol>a  b</DefaultLocoProtocol>",
      "<SaveDecoderStates>1</SaveDecoderStates>"},
     ""},
    {"elements with one Id make one system of the first one's kind",
     "<Systems><Velmora Id=\"1\"><Port>3</Port><ShortCircuitDelay>5</ShortCircuitDelay></Velmora>"
     "<Hsi88 Id=\"1\"><Port>9</Port></Hsi88><Turntable Id=\"2\"><Port>4</Port></Turntable></Systems>",
     {"<Systems><Velmora Id=\"1\"><Enabled>0</Enabled><Port>9</Port><ShortCircuitDelay>5</ShortCircuitDelay>",
      "</Velmora></Systems>"},
     ""},
    {"a server port beyond 16 bits",
     "<Server><Port>70000</Port></Server>",
     {},
     "Can not convert data. (&apos;70000&apos; -&gt; unsigned short)"},
    {"a server port of minus one",
     "<Server><Port>-1</Port></Server>",
     {},
     "Can not convert data. (&apos;4294967295&apos; -&gt; unsigned short)"},
    {"a number whose digits give 0 from more than zeros",
     "<Systems><Velmora Id=\"1\"><ShortCircuitDelay>0abc</ShortCircuitDelay></Velmora></Systems>",
     {},
     "Can not convert data. (&apos;0abc&apos; -&gt; unsigned long)"},
    {"a number beyond 32 bits",
     "<Systems><Hsi88 Id=\"1\"><Port>4294967296</Port></Hsi88></Systems>",
     {},
     "Can not convert data. (&apos;4294967296&apos; -&gt; unsigned long)"},
    {"an empty switch",
     "<Systems><Hsi88 Id=\"1\"><Enabled></Enabled></Hsi88></Systems>",
     {},
     "Can not convert data. (&apos;&apos; -&gt; bool)"},
    {"Moduls without Port",
     "<Systems><Hsi88 Id=\"1\"><Moduls>2</Moduls></Hsi88></Systems>",
     {},
     "Nullpointer is used."},
};

void expectHeld(const std::string& answer, const ReadCase& c) {
    EXPECT_TRUE(startsWith(answer, success + "<Service>")) << answer;
    for (const std::string& held : c.held) {
        EXPECT_NE(answer.find(held), std::string::npos) << held << "\nnot in " << answer;
    }
}

TEST(ConfigurationReferenceTest, FileValuesReadOrStopTheStartAsDocumented) {
    for (const ReadCase& c : readCases) {
        SCOPED_TRACE(c.name);
        ServiceInstallation service;
        service.directory.write("ZelService.xml", configFile(c.service));
        std::unique_ptr<ChildProcess> process = service.start({meta});
        if (c.held.empty()) {
            EXPECT_EQ(process->wait(patience), 0);
            EXPECT_EQ(e2e::afterBanner(process->getLines()),
                      (std::vector<std::string>{
                          xmlMessage(6, "Service not started. Error at configfile. " + c.reason, 2),
                          xmlMessage(2, "Service has stopped.")}));
            EXPECT_EQ(service.directory.read("ZelService.xml"), configFile(c.service)) << "the file changed";
        } else {
            ASSERT_EQ(process->awaitLine(ready, patience), ready) << process->getErrors();
            expectHeld(console(*process, queryConfig), c);
            process->send("<Shutdown/>\n");
            EXPECT_EQ(process->wait(patience), 0);
        }
        EXPECT_EQ(process->getErrors(), "");
    }
}

TEST(ConfigurationReferenceTest, SetOfConfigReadsAsTheFileDoes) {
    const std::string empty = "<Config/>";
    for (const ReadCase& c : readCases) {
        SCOPED_TRACE(c.name);
        ServiceInstallation service;
        service.directory.write("ZelService.xml", empty);
        std::unique_ptr<ChildProcess> process = service.start({meta});
        ASSERT_EQ(process->awaitLine(ready, patience), ready) << process->getErrors();
        const std::string before = console(*process, queryConfig);
        const std::string answer = console(*process, "<Set>" + configFile(c.service) + "</Set>");
        if (c.held.empty()) {
            EXPECT_EQ(answer,
                      "<Response Errors=\"1\" System=\"0\"><Message Id=\"0008\">Error at configfile. " +
                          c.reason + "</Message></Response>");
            EXPECT_EQ(console(*process, queryConfig), before);
            EXPECT_EQ(service.directory.read("ZelService.xml"), empty) << "the file changed";
        } else {
            EXPECT_TRUE(startsWith(answer, success)) << answer;
            expectHeld(console(*process, queryConfig), c);
        }
        process->send("<Shutdown/>\n");
        EXPECT_EQ(process->wait(patience), 0);
        EXPECT_EQ(process->getErrors(), "");
    }
}

// A port number beyond the device's range opens the device of its remainder, served here by a
// simulator; the system list gives the number as written.
TEST(ConfigurationReferenceTest, PortBeyondItsRangeOpensItsRemainder) {
    struct Case {
        const char* name;
        std::vector<std::string> simulator;
        // The simulator's first line starts with it; the rest after a blank is the path to hand over.
        const char* announced;
        // The environment variable that receives the simulator's path; empty: none.
        const char* variable;
        const char* system;
        const char* started;
        const char* listed;
    };
    const Case cases[] = {
        {"Velmora port 70000 opens ZelUsb4464",
         {VELMORA_SIM_PROGRAM, "4464"},
         "ZelUsb4464 ",
         "",
         "<Velmora Id=\"1\"><Enabled>1</Enabled><Port>70000</Port></Velmora>",
         "Velmora is ready. System-Id: 1",
         "<System Id=\"1\" Type=\"1\" Name=\"Velmora\" Port=\"USB70000\" Active=\"true\""},
        {"HSI-88 COM port 257 opens COM 1",
         {HSI88_SIM_PROGRAM, "com", "1"},
         "COM1 ",
         "VORN_COM1",
         "<Hsi88 Id=\"1\"><Enabled>1</Enabled><PortType>com</PortType><Port>257</Port></Hsi88>",
         "HSI-88 is ready. System-Id: 1",
         "<System Id=\"1\" Type=\"2\" Name=\"HSI-88\" Port=\"COM257\" Active=\"true\""},
        {"HSI-88 COM port 256 opens COM 0 through VORN_COM0",
         {HSI88_SIM_PROGRAM, "com", "0"},
         "COM0 ",
         "VORN_COM0",
         "<Hsi88 Id=\"1\"><Enabled>1</Enabled><PortType>com</PortType><Port>256</Port></Hsi88>",
         "HSI-88 is ready. System-Id: 1",
         "<System Id=\"1\" Type=\"2\" Name=\"HSI-88\" Port=\"COM256\" Active=\"true\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceInstallation service;
        const std::string devices = "VORN_DEVICE_DIR=" + service.directory.getPath();
        ChildProcess simulator(
            c.simulator[0], std::vector<std::string>(c.simulator.begin() + 1, c.simulator.end()), {devices});
        const std::string announcement = simulator.awaitLine(c.announced, patience);
        ASSERT_FALSE(announcement.empty()) << simulator.getErrors();
        std::vector<std::string> environment = {devices};
        if (*c.variable != '\0') {
            const std::string rest = announcement.substr(std::string(c.announced).size());
            environment.push_back(std::string(c.variable) + "=" + rest.substr(0, rest.find(' ')));
        }
        service.directory.write("ZelService.xml",
                                configFile(std::string("<Systems>") + c.system + "</Systems>"));
        std::unique_ptr<ChildProcess> process = service.start({meta}, environment);
        ASSERT_EQ(process->awaitLine(ready, patience), ready) << process->getErrors();
        EXPECT_NE(e2e::awaitLineWith(*process, c.started), "") << "not started";
        const std::string systems = console(*process, "<Query><System/></Query>");
        EXPECT_NE(systems.find(c.listed), std::string::npos) << systems;
        process->send("<Shutdown/>\n");
        EXPECT_EQ(process->wait(patience), 0);
        EXPECT_EQ(process->getErrors(), "");
        simulator.closeInput();
        EXPECT_EQ(simulator.wait(patience), 0);
    }
}

// What a Set of Config leaves out keeps its value in use, though the file no longer holds it; a
// Restart keeps it too, and only a new start of the program reads the file's defaults.
TEST(ConfigurationReferenceTest, ValuesLeftOutStayInUseUntilTheProgramStartsAgain) {
    ServiceInstallation service;
    service.directory.write("ZelService.xml",
                            configFile("<Systems><Velmora Id=\"1\"><Port>3</Port></Velmora></Systems>"));
    const std::string velmora = "<Systems><Velmora Id=\"1\"><Enabled>0</Enabled><Port>3</Port>";
    const std::string server = "<Server><Enabled>false</Enabled><Port>5000</Port></Server>";
    {
        std::unique_ptr<ChildProcess> process = service.start({meta});
        ASSERT_EQ(process->awaitLine(ready, patience), ready) << process->getErrors();
        const std::string set = "<Set>" + configFile("<Server><Port>5000</Port></Server>") + "</Set>";
        EXPECT_TRUE(startsWith(console(*process, set), success));
        EXPECT_EQ(service.directory.read("ZelService.xml").find("Velmora"), std::string::npos);
        std::string answer = console(*process, queryConfig);
        EXPECT_NE(answer.find(server + velmora), std::string::npos) << answer;
        EXPECT_EQ(console(*process, "<Restart/>"), "<Response Errors=\"0\" System=\"0\"/>");
        ASSERT_EQ(process->awaitLine(ready, patience, 1), ready) << process->getErrors();
        answer = console(*process, queryConfig);
        EXPECT_NE(answer.find(server + velmora), std::string::npos) << answer;
        process->send("<Shutdown/>\n");
        EXPECT_EQ(process->wait(patience), 0);
        EXPECT_EQ(process->getErrors(), "");
    }
    std::unique_ptr<ChildProcess> process = service.start({meta});
    ASSERT_EQ(process->awaitLine(ready, patience), ready) << process->getErrors();
    EXPECT_EQ(console(*process, queryConfig),
              "<Response Errors=\"0\" System=\"0\"><Service>" + server + "<Systems/></Service></Response>");
    process->send("<Shutdown/>\n");
    EXPECT_EQ(process->wait(patience), 0);
}

} // namespace

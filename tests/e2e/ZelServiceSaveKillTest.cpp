// ZelService killed again and again while it writes its configuration file and its decoder state file:
// whatever moment the kill comes, each file afterwards is one complete version, never a torn one.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"
#include "tests/support/LineClient.h"
#include "vorn/xml/XmlAttribute.h"
#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlDocument.h"
#include "vorn/xml/XmlElement.h"
#include "vorn/xml/XmlIterator.h"
#include "vorn/xml/XmlParser.h"

namespace {

using e2e::patience;
using e2e::xmlMessage;
using vorn::platform::ChildProcess;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The main element of a whole document; null when the text is not one.
vorn::Pointer<vorn::XmlElement> parse(const std::string& text) {
    std::istringstream in(text);
    try {
        return vorn::XmlParser().parse(in)->getMainElement();
    } catch (const vorn::Exception&) {
        return vorn::Pointer<vorn::XmlElement>();
    }
}

// A request line's element as the service writes it into a file.
std::string formatted(const std::string& line) {
    vorn::XmlBuilder builder(parse(line));
    builder.getDocument()->setFormated(true);
    std::ostringstream out;
    builder.build(out);
    return out.str();
}

// Sends requests over TCP one after another, each once the last was answered, until the connection
// ends: power on, an accessory set at a new address, a restart of the station (which saves the decoder
// states) and a new configuration (which is written as the file).
class SaveDriver {
public:
    SaveDriver(uint32_t port, const std::function<std::string(unsigned int)>& configurationFor,
               unsigned int& savedRevision, unsigned int& savedAddress)
        : client(port), configuration(configurationFor), revision(savedRevision), address(savedAddress),
          thread([this] { run(); }) {}

    ~SaveDriver() {
        // The driver may be sending: it is woken and ended before the connection closes under it.
        client.shutdown();
        thread.join();
        client.close();
    }

    // Waits until count requests have been answered; false after the time-out or when the connection
    // ended before.
    bool awaitAnswers(unsigned int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, patience, [&] { return answers >= count || ended; }) &&
               answers >= count;
    }

    // Revisions and addresses are counted up before their request goes out: the service may have
    // written one whose answer never came.
    std::set<unsigned int> getAddressesSent() {
        std::lock_guard<std::mutex> lock(mutex);
        return addressesSent;
    }

private:
    void run() {
        for (unsigned int step = 0;; ++step) {
            std::string request;
            {
                std::lock_guard<std::mutex> lock(mutex);
                switch (step % 4) {
                case 0:
                    request = "<Set><Power>1</Power></Set>";
                    break;
                case 1:
                    ++address;
                    addressesSent.insert(address);
                    request = "<Set><Decoder Address=\"" + std::to_string(address) +
                              "\" Protocol=\"D\" Port=\"0\">1</Decoder></Set>";
                    break;
                case 2:
                    request = "<Restart System=\"1\"/>";
                    break;
                default:
                    ++revision;
                    request = "<Set>" + configuration(revision) + "</Set>";
                    break;
                }
            }
            if (!answered(request)) {
                break;
            }

            std::lock_guard<std::mutex> lock(mutex);
            ++answers;
            changed.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        changed.notify_all();
    }

    bool answered(const std::string& request) {
        std::size_t before = responses();
        try {
            client.send(request + "\r\n");
        } catch (const std::exception&) {
            return false;
        }
        for (;;) {
            const std::vector<std::string> lines = client.getLines();
            if (responses(lines) > before) {
                return true;
            }
            if (client.awaitLines(lines.size() + 1).size() == lines.size()) {
                // The connection ended, or nothing came in all that time.
                return false;
            }
        }
    }

    std::size_t responses() { return responses(client.getLines()); }

    static std::size_t responses(const std::vector<std::string>& lines) {
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.compare(0, 10, "<Response ") == 0; }));
    }

    LineClient client;
    std::function<std::string(unsigned int)> configuration;
    std::mutex mutex;
    std::condition_variable changed;
    unsigned int& revision;
    unsigned int& address;
    std::set<unsigned int> addressesSent;
    unsigned int answers = 0;
    bool ended = false;
    std::thread thread;
};

TEST(ZelServiceSaveKillTest, EveryKillLeavesEachFileWholeInOneOfItsVersions) {
    e2e::ServiceInstallation installation;
    const std::string devices = "VORN_DEVICE_DIR=" + installation.directory.getPath();
    ChildProcess simulator(VELMORA_SIM_PROGRAM, {"0"}, {devices});
    ASSERT_FALSE(simulator.awaitLine("ZelUsb0 ", patience).empty()) << simulator.getErrors();

    const uint32_t port = freeLoopbackPort();
    // Long enough that writing it takes a while; the revision tells the versions apart.
    const auto configuration = [port](unsigned int revision) {
        std::string text = "<Config><Revision>" + std::to_string(revision) +
                           "</Revision><Service><Server><Enabled>1</Enabled><Port>" + std::to_string(port) +
                           "</Port></Server><Systems><Velmora Id=\"1\"><Enabled>1</Enabled><Port>0</Port>"
                           "<SaveDecoderStates>1</SaveDecoderStates></Velmora></Systems></Service>";
        for (int note = 0; note < 2000; ++note) {
            text += "<Note>revision " + std::to_string(revision) + ", note " + std::to_string(note) +
                    " of the layout</Note>";
        }
        return text + "</Config>";
    };
    const std::string configFile = installation.directory.file("ZelService.xml");
    const std::string stateFile = installation.directory.file("ZelDecoderState.xml");
    installation.directory.write("ZelService.xml", formatted(configuration(0)));

    std::mt19937 random(std::random_device{}());
    unsigned int revisionSent = 0;
    unsigned int addressSent = 0;
    unsigned int revisionSeen = 0;
    std::set<unsigned int> addressesSent;
    std::set<unsigned int> addressesSeen;
    std::size_t leftOver = 0;
    for (int kill = 0; kill < 20; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        // What the kill before left inside a write; the start removes it.
        std::set<std::string> temporary;
        for (const auto& entry : std::filesystem::directory_iterator(installation.directory.getPath())) {
            if (entry.path().filename().string().find(".tmp") != std::string::npos) {
                temporary.insert(entry.path().filename().string());
            }
        }
        leftOver += temporary.size();
        auto process = installation.start({"<Meta XmlMessages='1'/>"}, {devices});
        ASSERT_EQ(process->awaitLine("<Message Id=\"0011\"", patience),
                  xmlMessage(11, "Server at Port " + std::to_string(port) + " started."))
            << process->getErrors();
        for (const std::string& name : temporary) {
            EXPECT_FALSE(std::filesystem::exists(installation.directory.file(name))) << name << " stayed";
        }
        {
            SaveDriver driver(port, configuration, revisionSent, addressSent);
            // A few rounds, then the kill at some moment of the next restart or configuration, each of
            // which takes some milliseconds.
            const unsigned int answers = 4 * std::uniform_int_distribution<unsigned int>(0, 2)(random) +
                                         std::uniform_int_distribution<unsigned int>(2, 3)(random);
            ASSERT_TRUE(driver.awaitAnswers(answers));
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
            process->signal(ChildProcess::KILL);
            ASSERT_EQ(process->wait(patience), 128 + 9);
            std::set<unsigned int> sent = driver.getAddressesSent();
            addressesSent.insert(sent.begin(), sent.end());
        }
        for (const std::string& line : process->getLines()) {
            // Neither file failed to load or to save.
            EXPECT_NE(line.compare(0, 19, "<Message Id=\"0032\" "), 0) << line;
            EXPECT_NE(line.compare(0, 19, "<Message Id=\"0035\" "), 0) << line;
        }

        // The configuration: a revision sent no earlier than the one found last time, byte for byte.
        const std::string config = readFile(configFile);
        vorn::Pointer<vorn::XmlElement> root = parse(config);
        ASSERT_FALSE(root.isNull()) << "torn configuration file, ending in:\n"
                                    << config.substr(config.size() > 200 ? config.size() - 200 : 0);
        unsigned int revision =
            static_cast<unsigned int>(std::stoul(root->getElement("Revision")->getFirstValue()));
        EXPECT_LE(revisionSeen, revision);
        EXPECT_LE(revision, revisionSent);
        EXPECT_TRUE(config == formatted(configuration(revision))) << "configuration revision " << revision;
        revisionSeen = revision;

        // The decoder states: whole, and holding every state saved before, and only states that were set.
        const std::string states = readFile(stateFile);
        if (states.empty() && addressesSeen.empty()) {
            continue;
        }
        vorn::Pointer<vorn::XmlElement> decoders = parse(states);
        ASSERT_FALSE(decoders.isNull()) << "torn decoder state file:\n" << states;
        EXPECT_EQ(decoders->getName(), "Decoders");
        std::set<unsigned int> addresses;
        vorn::XmlElementIterator elements = decoders->getElementIterator("Decoder");
        while (elements.hasMore()) {
            addresses.insert(
                static_cast<unsigned int>(std::stoul(elements.next()->getAttribute("Address")->getValue())));
        }
        EXPECT_TRUE(
            std::includes(addresses.begin(), addresses.end(), addressesSeen.begin(), addressesSeen.end()))
            << "states were lost:\n"
            << states;
        EXPECT_TRUE(
            std::includes(addressesSent.begin(), addressesSent.end(), addresses.begin(), addresses.end()))
            << states;
        addressesSeen = addresses;
    }
    // Saves did happen.
    EXPECT_LT(0u, revisionSeen);
    EXPECT_FALSE(addressesSeen.empty());

    RecordProperty("TemporaryFilesLeft", static_cast<int>(leftOver));
    std::cout << "kills inside a write (temporary files left): " << leftOver << std::endl;

    simulator.closeInput();
    EXPECT_EQ(simulator.wait(patience), 0);
}

} // namespace

#include "vandrelservice/PtyBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "VandrelTestSupport.h"
#include "tests/support/TempDirectory.h"
#include "vandrelinstaller/registry/DeviceRecord.h"
#include "vandrelinstaller/registry/PortDevice.h"
#include "vandrelinstaller/registry/VandrelRegistry.h"
#include "vandrelservice/Vandrel.h"
#include "vorn/core/Exception.h"
#include "vorn/platform/DeviceEnvironment.h"
#include "vorn/platform/SerialClient.h"

namespace {

namespace fs = std::filesystem;
using vorn::platform::SerialClient;

uint32_t maskOf(const std::string& reply) {
    uint32_t mask = 0;
    for (size_t i = 0; i < reply.size() && i < 4; ++i) {
        mask |= static_cast<uint32_t>(static_cast<unsigned char>(reply[i])) << (8 * i);
    }
    return mask;
}

std::string allByteValues() {
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// A device record as VandrelInstaller writes it: the port's hardware id among ids, the package when
// driverVersion is set.
vandrel_registry::DeviceRecord portRecord(const std::string& number, std::vector<std::string> hardwareIds,
                                          const std::string& driverVersion) {
    vandrel_registry::DeviceRecord record;
    record.id = "ROOT\\PORTS\\" + number;
    record.classGuid = vandrel_registry::portsClassGuid;
    record.description = vandrel_registry::portDescription;
    record.hardwareIds = std::move(hardwareIds);
    if (!driverVersion.empty()) {
        record.inf = "/p/Vandrel/64/Windows10/Vandrel.inf";
        record.driverDate = "12/01/2026";
        record.driverVersion = driverVersion;
    }
    return record;
}

// Each test publishes its port in a directory of its own, named by VANDREL_PORT, which is also the
// installation whose registry holds the installed port.
class PtyBackendTest : public ::testing::Test {
protected:
    PtyBackendTest() : backend(stateDirectory()) {}

    std::string stateDirectory() const {
        return vandrel_registry::VandrelRegistry::stateDirectoryOf(directory.string());
    }

    void registerDevice(const vandrel_registry::DeviceRecord& record) {
        fs::create_directories(stateDirectory());
        std::ofstream(fs::path(stateDirectory()) / ("PORTS_" + record.id.substr(11) + ".device"))
            << record.toText();
    }

    void SetUp() override {
        const char* value = std::getenv("VANDREL_PORT");
        saved = value != nullptr ? value : "";
        hadPort = value != nullptr;
        path = (directory / "ttyVandrel0").string();
        vorn::platform::setEnvironmentVariable("VANDREL_PORT", path);
        registerDevice(portRecord("0000", {"VandrelNorvan"}, "1.0.0.0"));
    }
    void TearDown() override {
        if (hadPort) {
            vorn::platform::setEnvironmentVariable("VANDREL_PORT", saved);
        } else {
            vorn::platform::removeEnvironmentVariable("VANDREL_PORT");
        }
    }

    int clients() {
        return static_cast<int>(maskOf(backend.ioControl(VandrelBackend::CONNECTED_CLIENTS, "", 4)));
    }
    uint32_t nextTransition() { return maskOf(backend.ioControl(VandrelBackend::LINE_EVENT, "", 4)); }
    // An answer to the bytes read last.
    void answer(const std::string& bytes) {
        backend.write(bytes.data(), static_cast<uint32_t>(bytes.size()), session);
    }

    // Reads from the back end until it has length bytes; notes their session.
    std::string readBackend(size_t length) {
        std::string bytes;
        char buffer[Vandrel::bufferSize];
        while (bytes.size() < length) {
            uint32_t count = backend.read(buffer, sizeof buffer, session);
            EXPECT_LE(count, sizeof buffer);
            bytes.append(buffer, count);
        }
        return bytes;
    }

    service_test::TempDirectory own;
    const fs::path directory{own.getPath()};
    std::string path;
    std::string saved;
    bool hadPort = false;
    PtyBackend backend;
    uint64_t session = 0;
};

// The port exists only while the registry holds its device with an installed package; the version is
// that package's.
TEST_F(PtyBackendTest, OpensOnlyWhileThePortIsInstalled) {
    struct Case {
        const char* registry;
        std::vector<std::string> deviceFiles;
        const char* version; // nullptr: the open fails as without the driver
    };
    const std::string withoutPackage = portRecord("0000", {"VandrelNorvan"}, "").toText();
    std::vector<Case> cases{
        {"empty", {}, nullptr},
        {"device without package", {withoutPackage}, nullptr},
        {"other device with package", {portRecord("0000", {"Other"}, "1.0.0.0").toText()}, nullptr},
        {"record not yet whole", {"Id=ROOT\\PORTS\\0000\nClass"}, nullptr},
        {"installed, id in another case",
         {portRecord("0000", {"vandrelnorvan"}, "2.1.0.7").toText()},
         "Vandrel 2.1.0.7"},
        {"package on the second device",
         {withoutPackage, portRecord("0001", {"VandrelNorvan"}, "1.0.0.0").toText()},
         "Vandrel 1.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registry);
        fs::remove_all(stateDirectory());
        fs::create_directories(stateDirectory());
        for (size_t i = 0; i < c.deviceFiles.size(); ++i) {
            std::ofstream(fs::path(stateDirectory()) / ("PORTS_000" + std::to_string(i) + ".device"))
                << c.deviceFiles[i];
        }
        PtyBackend candidate(stateDirectory());
        if (c.version == nullptr) {
            try {
                candidate.open();
                ADD_FAILURE() << "opened";
            } catch (const vorn::NativeException& e) {
                EXPECT_EQ(e.getMessage(),
                          "Error accessing the usb driver. No such file or directory (Errorcode:2)");
            }
            EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        } else {
            ASSERT_NO_THROW(candidate.open());
            EXPECT_EQ(candidate.ioControl(VandrelBackend::VERSION_INFO, "", 128),
                      std::string(c.version) + '\0');
            EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
        }
        candidate.close();
    }
}

TEST_F(PtyBackendTest, AnswersItsControlCodes) {
    backend.open();
    EXPECT_EQ(backend.ioControl(VandrelBackend::VERSION_INFO, "", 128),
              std::string("Vandrel 1.0.0.0") + '\0');
    EXPECT_EQ(backend.ioControl(VandrelBackend::VERSION_INFO, "", 5), "Vandr");
    EXPECT_EQ(backend.ioControl(VandrelBackend::COM_PORT, "", 128), path + '\0');
    EXPECT_EQ(backend.ioControl(VandrelBackend::CONNECTED_CLIENTS, "", 4), std::string(4, '\0'));
    EXPECT_EQ(backend.ioControl(VandrelBackend::SEND_BREAK, "\1", 0), "");
    EXPECT_EQ(backend.ioControl(VandrelBackend::CTS_MANUELL_OFF, "\0", 0), "");
    EXPECT_THROW(backend.ioControl(0x22201C, "", 128), vorn::NativeException);
    backend.close();
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_THROW(backend.ioControl(VandrelBackend::COM_PORT, "", 128), vorn::NativeException);
}

TEST_F(PtyBackendTest, SecondInstanceIsBusy) {
    backend.open();
    PtyBackend second(stateDirectory());
    try {
        second.open();
        FAIL() << "second instance opened";
    } catch (const vorn::NativeException& e) {
        EXPECT_EQ(e.getMessage().rfind("Error accessing the usb driver. Device or resource busy", 0), 0u)
            << e.getMessage();
    }
}

TEST_F(PtyBackendTest, PortOfUnchangedSettingsCarriesEveryByteValueBothWaysWithoutEcho) {
    backend.open();
    SerialClient client;
    ASSERT_EQ(client.open(path), 0);
    const std::string bytes = allByteValues();

    ASSERT_EQ(client.write(bytes), 0);
    EXPECT_EQ(readBackend(bytes.size()), bytes);

    answer(bytes);
    std::string received;
    ASSERT_EQ(client.read(received, bytes.size(), 10000), 0);
    EXPECT_EQ(received, bytes);

    // An echo of the answer would have reached the back end before these bytes.
    ASSERT_EQ(client.write("END"), 0);
    EXPECT_EQ(readBackend(3), "END");
}

TEST_F(PtyBackendTest, TypicalSerialProgramAt2400Baud) {
    backend.open();
    SerialClient client;
    ASSERT_EQ(client.open(path, true), 0);
    ASSERT_EQ(client.configure(SerialClient::TYPICAL, 2400), 0);
    EXPECT_EQ(client.flow(SerialClient::SUSPEND_OUTPUT), 0);
    EXPECT_EQ(client.flow(SerialClient::RESTART_OUTPUT), 0);
    // A pseudo-terminal carries no break: the call succeeds and nothing arrives.
    EXPECT_EQ(client.sendBreak(), 0);

    const std::string command = std::string("\x60\x0D\x0A\x11\x13\x00\xFF", 7);
    ASSERT_EQ(client.writeBytewise(command), 0);
    EXPECT_EQ(readBackend(command.size()), command);

    const std::string reply = allByteValues();
    answer(reply);
    std::string received;
    ASSERT_EQ(client.read(received, 1, 10000), 0);
    // The rest is waiting or on its way; FIONREAD sees it.
    int waiting = 0;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < end && waiting + received.size() < reply.size();) {
        ASSERT_EQ(client.available(waiting), 0);
        std::this_thread::yield();
    }
    EXPECT_EQ(waiting + received.size(), reply.size());
    ASSERT_EQ(client.read(received, reply.size(), 10000), 0);
    EXPECT_EQ(received, reply);
}

TEST_F(PtyBackendTest, FirstOpenAndLastCloseAreTheOnlyTransitions) {
    backend.open();
    EXPECT_EQ(clients(), 0);
    SerialClient first;
    ASSERT_EQ(first.open(path), 0);
    EXPECT_EQ(nextTransition(), 0x4u);
    EXPECT_EQ(clients(), 1);

    // A port monitor coming and going while the program holds the port reports nothing.
    SerialClient second;
    ASSERT_EQ(second.open(path), 0);
    EXPECT_EQ(clients(), 2);
    second.close();
    EXPECT_EQ(clients(), 1);

    // The closing tells where it came in the stream: after the program's last byte.
    ASSERT_EQ(first.write("ab"), 0);
    first.close();
    EXPECT_EQ(backend.ioControl(VandrelBackend::LINE_EVENT, "", 12),
              std::string("\x08\0\0\0\x02\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(readBackend(2), "ab");
    EXPECT_EQ(clients(), 0);

    // Had the second program left a transition behind, it would come before this one.
    ASSERT_EQ(first.open(path), 0);
    EXPECT_EQ(nextTransition(), 0x4u);
    EXPECT_EQ(clients(), 1);
}

TEST_F(PtyBackendTest, NextProgramFindsNoStaleAnswerAndRaw38400) {
    backend.open();
    SerialClient first;
    ASSERT_EQ(first.open(path), 0);
    EXPECT_EQ(nextTransition(), 0x4u);
    ASSERT_EQ(first.configure(SerialClient::COOKED, 2400), 0);
    ASSERT_EQ(first.write("?"), 0);
    EXPECT_EQ(readBackend(1), "?");
    answer("P50X answer\r");
    ASSERT_EQ(first.hangUpAndClose(), 0);
    EXPECT_EQ(nextTransition(), 0x8u);

    SerialClient next;
    ASSERT_EQ(next.open(path, true), 0);
    int waiting = -1;
    ASSERT_EQ(next.available(waiting), 0);
    EXPECT_EQ(waiting, 0);
    std::string received;
    ASSERT_EQ(next.read(received, 1, 200), 0);
    EXPECT_EQ(received, "");
    SerialClient::LineState state{};
    ASSERT_EQ(next.getLineState(state), 0);
    EXPECT_TRUE(state.raw);
    EXPECT_EQ(state.baud, 38400u);
}

// The answer to a program's last command often comes after it has closed the port: it must neither wait
// for a reader that has gone nor be the first thing the next program reads.
TEST_F(PtyBackendTest, AnswerAfterTheProgramHasGoneReachesNoOne) {
    backend.open();
    SerialClient first;
    ASSERT_EQ(first.open(path), 0);
    EXPECT_EQ(nextTransition(), 0x4u);
    ASSERT_EQ(first.write("?"), 0);
    EXPECT_EQ(readBackend(1), "?");
    first.close();
    EXPECT_EQ(nextTransition(), 0x8u);

    // More than the line holds.
    EXPECT_NO_THROW(answer(std::string(64 * 1024, 'L')));

    SerialClient next;
    ASSERT_EQ(next.open(path, true), 0);
    int waiting = -1;
    ASSERT_EQ(next.available(waiting), 0);
    EXPECT_EQ(waiting, 0);
    ASSERT_EQ(next.write("?"), 0);
    EXPECT_EQ(readBackend(1), "?");
    answer("Ok.\r");
    std::string received;
    ASSERT_EQ(next.read(received, 4, 10000), 0);
    EXPECT_EQ(received, "Ok.\r");
}

// Exclusive use and suspended output outlive the program on a pseudo-terminal: the next program could
// not open the port, or its bytes would never arrive.
TEST_F(PtyBackendTest, NextProgramIsNeitherLockedOutNorSilenced) {
    backend.open();
    SerialClient first;
    ASSERT_EQ(first.open(path), 0);
    EXPECT_EQ(nextTransition(), 0x4u);
    ASSERT_EQ(first.takeExclusive(), 0);
    ASSERT_EQ(first.flow(SerialClient::SUSPEND_OUTPUT), 0);
    first.close();
    EXPECT_EQ(nextTransition(), 0x8u);

    SerialClient next;
    ASSERT_EQ(next.open(path, true), 0);
    bool exclusive = true;
    ASSERT_EQ(next.isExclusive(exclusive), 0);
    EXPECT_FALSE(exclusive);
    // A suspended line refuses the byte at once instead of taking it.
    ASSERT_EQ(::write(next.getDescriptor(), "x", 1), 1);
    EXPECT_EQ(readBackend(1), "x");
}

TEST_F(PtyBackendTest, AnswerToAProgramThatNeverReadsGivesUpAndTheProgramIsStillHeard) {
    backend.open();
    SerialClient client;
    ASSERT_EQ(client.open(path), 0);
    ASSERT_EQ(client.write("?"), 0);
    EXPECT_EQ(readBackend(1), "?");
    const std::string reply = "Ok, 19 bytes here.\r";
    ASSERT_EQ(reply.size(), 19u);
    size_t sent = 0;
    bool failed = false;
    std::chrono::steady_clock::duration lastCall{};
    // Well beyond what the pseudo-terminal holds.
    while (!failed && sent < 1024 * 1024) {
        auto start = std::chrono::steady_clock::now();
        try {
            answer(reply);
            sent += 19;
        } catch (const vorn::NativeException& e) {
            failed = true;
            EXPECT_NE(e.getMessage().find("timed out"), std::string::npos) << e.getMessage();
        }
        lastCall = std::chrono::steady_clock::now() - start;
    }
    ASSERT_TRUE(failed);
    EXPECT_GE(lastCall, std::chrono::milliseconds(PtyBackend::writeTimeoutMs - 100));

    ASSERT_EQ(client.write("xX"), 0);
    EXPECT_EQ(readBackend(2), "xX");
}

TEST_F(PtyBackendTest, CloseWhileBothReadersWaitEndsThem) {
    backend.open();
    std::string dataFailure;
    std::string eventFailure;
    std::thread reader([&] {
        try {
            readBackend(1);
        } catch (const vorn::Exception& e) {
            dataFailure = e.getMessage();
        }
    });
    std::thread watcher([&] {
        try {
            nextTransition();
        } catch (const vorn::Exception& e) {
            eventFailure = e.getMessage();
        }
    });
    backend.close();
    reader.join();
    watcher.join();
    EXPECT_EQ(dataFailure.rfind("Error accessing the usb driver.", 0), 0u) << dataFailure;
    EXPECT_EQ(eventFailure.rfind("Error accessing the usb driver.", 0), 0u) << eventFailure;
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

TEST_F(PtyBackendTest, LinkOverThePseudoTerminal) {
    ConsoleCapture console;
    Recorder recorder;
    vorn::Pointer<Vandrel> link = vorn::DynamicPointer<Vandrel>(new Vandrel(directory.string()));
    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"Vandrel-driver connected at " + path + ": Vandrel 1.0.0.0"});
    EXPECT_EQ(link->getComPort(), path);
    link->addListener(vorn::StaticPointer<VandrelListener>(&recorder));
    {
        SerialClient client;
        ASSERT_EQ(client.open(link->getComPort()), 0);
        ASSERT_TRUE(recorder.waitForCalls(1));
        EXPECT_EQ(link->getNumberOfConnectedClients(), 1);
        ASSERT_EQ(client.write("xZ"), 0);
        ASSERT_TRUE(recorder.waitForCalls(2));
        vorn::Pointer<char> answer = vorn::DynamicPointer<char>(new char[3]{'O', 'k', '\r'}, 3);
        link->write(answer, 3);
        std::string received;
        ASSERT_EQ(client.read(received, 3, 10000), 0);
        EXPECT_EQ(received, "Ok\r");
    }
    ASSERT_TRUE(recorder.waitForCalls(3));
    std::vector<std::string> calls = recorder.calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"opened", "data xZ", "closed"}));
    link->removeListener(vorn::StaticPointer<VandrelListener>(&recorder));
    link.setNull();
    EXPECT_EQ(console.lines().back(), "Vandrel-driver disconnected.");
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

} // namespace

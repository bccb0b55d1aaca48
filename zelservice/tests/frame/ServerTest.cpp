#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "service_frame/StdOut.h"
#include "tests/support/LineClient.h"
#include "tests/support/RecordingService.h"
#include "tests/support/ServiceTestSupport.h"
#include "vorn/core/LanguageCode.h"
#include "vorn/net/Net.h"
#include "vorn/xml/XmlElement.h"
#include "vorn/xml/XmlParser.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/frame/FanOutBatch.h"
#include "zelservice/frame/Server.h"
#include "zelservice/vocabulary/ConfigDto.h"

namespace {

using service_test::ConsoleCapture;

const char* const disconnected = "Client disconnected.";

vorn::Pointer<vorn::XmlElement> parse(const std::string& text) {
    std::istringstream in(text);
    return vorn::XmlParser().parse(in)->getMainElement();
}

// A data object of about size bytes, numbered in its element's Number attribute.
vorn::Pointer<Dto> bigContent(int number, std::size_t size) {
    vorn::Pointer<vorn::XmlElement> content =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Config"));
    content->addAttribute("Number", std::to_string(number));
    content->addAttribute("Fill", std::string(size, 'f'));
    return vorn::DynamicPointer<ConfigDto>(new ConfigDto(content));
}

vorn::Pointer<EventDto> bigEvent(int number, std::size_t size) {
    return vorn::DynamicPointer<EventDto>(new EventDto(1, bigContent(number, size)));
}

bool startsWith(const std::string& line, const std::string& start) {
    return line.compare(0, start.size(), start) == 0;
}

// What a client that stopped reading got before it was given up, against all that a reader got: the
// first events in order, then the line under way when the connection was cut, which may have lost its
// rest. The stalled client's own answer was not waited for, so it stands among the events wherever the
// server's threads put it; it is left out of the order.
void expectFirstLinesInOrder(const std::vector<std::string>& received, const std::vector<std::string>& all) {
    ASSERT_GE(received.size(), 2u);
    const std::string answer = all.front();
    std::vector<std::string> events;
    for (const std::string& line : all) {
        if (startsWith(line, "<Event")) {
            events.push_back(line);
        }
    }
    std::size_t whole = 0;
    for (std::size_t i = 0; i + 1 < received.size(); ++i) {
        if (received[i] == answer) {
            continue;
        }
        ASSERT_LT(whole, events.size());
        EXPECT_EQ(received[i], events[whole]) << "event " << whole;
        ++whole;
    }
    ASSERT_LT(whole, events.size());
    const std::string& cut = received.back();
    EXPECT_TRUE(startsWith(events[whole], cut) || startsWith(answer, cut))
        << "last line: " << cut.substr(0, 80);
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        vorn::Net::init();
        ZelNls::pNls = vorn::DynamicPointer<vorn::Nls>(new ZelNls(vorn::LanguageCode("EN")));
        StdOut::pStdOut = vorn::DynamicPointer<StdOut>(new StdOut(false, ZelNls::pNls));
    }

    void TearDown() override {
        stop();
        StdOut::pStdOut.setNull();
        ZelNls::pNls.setNull();
        vorn::Net::clean();
    }

    // Listens on a free loopback port, on an accept thread of its own.
    void start() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            port = freeLoopbackPort();
            config.update(parse("<Server><Enabled>1</Enabled><Port>" + std::to_string(port) +
                                "</Port><Binding>127.0.0.1</Binding></Server>"));
            server = std::make_unique<Server>(config, service);
            if (limits) {
                server->setOutputLimits(maxLines, maxBytes);
            }
            accepting = std::thread([this] { server->run(); });
            ASSERT_TRUE(console.await("Server "));
            if (console.getLines().back().compare(0, 13, "Server error:") != 0) {
                return;
            }
            // Someone took the port meanwhile.
            accepting.join();
            server.reset();
        }
        FAIL() << "no free port";
    }

    void stop() {
        if (server) {
            server->stopServer();
            accepting.join();
            server.reset();
        }
    }

    std::size_t count(const std::string& line) {
        std::vector<std::string> lines = console.getLines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    ConsoleCapture console;
    RecordingService service;
    ConfigServer config;
    std::unique_ptr<Server> server;
    std::thread accepting;
    uint32_t port = 0;
    bool limits = false;
    std::size_t maxLines = 0;
    std::size_t maxBytes = 0;
};

TEST_F(ServerTest, StalledClientIsGivenUpWhenItsQueueOverflowsAndTheOthersHearEveryEvent) {
    limits = true;
    maxLines = 4;
    maxBytes = 1024 * 1024;
    start();
    LineClient stalled(port, false);
    LineClient reader(port);
    // Both are registered once the server has answered each of them.
    stalled.send("<Query><Version/></Query>\n");
    reader.send("<Query><Version/></Query>\n");
    ASSERT_EQ(reader.awaitLines(1).size(), 1u);
    // Each handler registers before its thread says it is connected.
    ASSERT_TRUE(console.await("Client connected.", 2));

    // Nothing the stalled client does can hold the events up: the buffers of the connection fill,
    // then its queue, and it is disconnected.
    const std::size_t eventSize = 200 * 1024;
    int fired = 0;
    while (count(disconnected) == 0 && fired < 500) {
        service.fire(bigEvent(++fired, eventSize));
        // The reader takes each event before the next comes, so that only the stalled client's
        // buffers and queue fill.
        ASSERT_EQ(reader.awaitLines(1 + static_cast<std::size_t>(fired)).size(),
                  1 + static_cast<std::size_t>(fired));
    }
    ASSERT_TRUE(console.await(disconnected));
    EXPECT_EQ(service.getRegistrations(), 1);

    std::vector<std::string> lines = reader.awaitLines(1 + static_cast<std::size_t>(fired));
    ASSERT_EQ(lines.size(), 1u + static_cast<std::size_t>(fired));
    for (int i = 1; i <= fired; ++i) {
        const std::string start = "<Event System=\"1\"><Config Number=\"" + std::to_string(i) + "\"";
        EXPECT_EQ(lines[static_cast<std::size_t>(i)].compare(0, start.size(), start), 0) << "event " << i;
    }
    stalled.startReading();
    ASSERT_TRUE(stalled.awaitEnd());
    expectFirstLinesInOrder(stalled.getLines(), lines);
}

TEST_F(ServerTest, EventsGivenOutInBatchesReachEveryReaderInOrderWhileAStalledClientIsGivenUp) {
    limits = true;
    maxLines = 4;
    maxBytes = 1024 * 1024;
    start();
    LineClient stalled(port, false);
    LineClient first(port);
    LineClient second(port);
    stalled.send("<Query><Version/></Query>\n");
    for (LineClient* reader : {&first, &second}) {
        reader->send("<Query><Version/></Query>\n");
        ASSERT_EQ(reader->awaitLines(1).size(), 1u);
    }
    ASSERT_TRUE(console.await("Client connected.", 3));

    // Three events per batch: each reader gets them with one send, the stalled client's connection
    // fills, then its queue, and it is disconnected without holding up the batches.
    const std::size_t eventSize = 100 * 1024;
    int fired = 0;
    while (count(disconnected) == 0 && fired < 600) {
        {
            FanOutBatch batch;
            for (int i = 0; i < 3; ++i) {
                service.fire(bigEvent(++fired, eventSize));
            }
        }
        for (LineClient* reader : {&first, &second}) {
            ASSERT_EQ(reader->awaitLines(1 + static_cast<std::size_t>(fired)).size(),
                      1 + static_cast<std::size_t>(fired));
        }
    }
    ASSERT_TRUE(console.await(disconnected));
    for (LineClient* reader : {&first, &second}) {
        std::vector<std::string> lines = reader->awaitLines(1 + static_cast<std::size_t>(fired));
        ASSERT_EQ(lines.size(), 1u + static_cast<std::size_t>(fired));
        for (int i = 1; i <= fired; ++i) {
            const std::string begin = "<Event System=\"1\"><Config Number=\"" + std::to_string(i) + "\"";
            EXPECT_EQ(lines[static_cast<std::size_t>(i)].compare(0, begin.size(), begin), 0) << "event " << i;
        }
    }
    stalled.startReading();
    ASSERT_TRUE(stalled.awaitEnd());
    expectFirstLinesInOrder(stalled.getLines(), first.getLines());
}

TEST_F(ServerTest, StopEndsEveryClientThenSaysStopped) {
    start();
    std::vector<std::unique_ptr<LineClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<LineClient>(port));
        clients.back()->send("<Query><Version/></Query>\n");
        ASSERT_EQ(clients.back()->awaitLines(1).size(), 1u);
    }
    stop();
    for (auto& client : clients) {
        EXPECT_TRUE(client->awaitEnd());
    }
    std::vector<std::string> lines = console.getLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>{disconnected, disconnected, disconnected, "Server stopped."}));
    EXPECT_EQ(service.getRegistrations(), 0);
}

TEST_F(ServerTest, StopServesNoRequestThatClientsStillHold) {
    // Clients that send and never read: each has many requests waiting in its connection when the stop
    // comes, and the first of them in progress.
    const std::size_t clientCount = 3;
    const int queued = 500;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t inProgress = 0;
    bool released = false;
    service.script = [&](const RecordingService::Call& call) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!released) {
            ++inProgress;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        vorn::Pointer<ResponseDto> response = vorn::DynamicPointer<ResponseDto>(new ResponseDto(call.dto));
        response->setSystemId(call.systemId);
        return response;
    };
    start();
    std::vector<std::unique_ptr<LineClient>> clients;
    for (std::size_t i = 0; i < clientCount; ++i) {
        clients.push_back(std::make_unique<LineClient>(port, false));
        std::string lines;
        for (int line = 0; line < queued; ++line) {
            lines += "<Query><Version/></Query>\n";
        }
        clients.back()->send(lines);
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return inProgress == clientCount; }));
    }
    std::thread stopping([this] { stop(); });
    while (!server || !server->isStopping()) {
        std::this_thread::yield();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    stopping.join();
    EXPECT_EQ(service.getCalls().size(), clientCount);
    EXPECT_EQ(count(disconnected), clientCount);
}

TEST_F(ServerTest, ClientGivenUpHasNoFurtherRequestServed) {
    limits = true;
    maxLines = 4;
    maxBytes = 4 * 1024 * 1024;
    // Answers of a megabyte: a client that never reads fills its connection and its queue after a few.
    service.script = [](const RecordingService::Call& call) {
        vorn::Pointer<ResponseDto> response =
            vorn::DynamicPointer<ResponseDto>(new ResponseDto(bigContent(1, 1024 * 1024)));
        response->setSystemId(call.systemId);
        return response;
    };
    start();
    LineClient stalled(port, false);
    const std::size_t sent = 1000;
    std::string lines;
    for (std::size_t line = 0; line < sent; ++line) {
        lines += "<Query><Version/></Query>\n";
    }
    stalled.send(lines);
    ASSERT_TRUE(console.await(disconnected));
    // What the connection still held when the client was given up is dropped unserved.
    EXPECT_LT(service.getCalls().size(), sent / 10);
}

TEST_F(ServerTest, StopBeforeTheAcceptThreadRunsOpensNoPort) {
    config.update(parse("<Server><Enabled>1</Enabled><Port>" + std::to_string(freeLoopbackPort()) +
                        "</Port></Server>"));
    Server early(config, service);
    early.stopServer();
    // Returns at once instead of accepting for ever.
    early.run();
    EXPECT_EQ(console.getLines(), std::vector<std::string>{"Server stopped."});
}

TEST_F(ServerTest, ClientsComingAndGoingWhileEventsAreFannedOut) {
    // Room for the flood of events below: no client is to be given up here.
    limits = true;
    maxLines = 1000000;
    maxBytes = 256 * 1024 * 1024;
    start();
    std::atomic<bool> done{false};
    std::thread firing([this, &done] {
        int number = 0;
        while (!done.load()) {
            service.fire(bigEvent(++number, 16));
        }
    });
    for (int i = 0; i < 30; ++i) {
        LineClient client(port);
        client.send("<Query><Version/></Query>\n");
        EXPECT_TRUE(client.awaitLine("<Response"));
    }
    done = true;
    firing.join();
    ASSERT_TRUE(console.await(disconnected, 30));
    stop();
    EXPECT_EQ(service.getRegistrations(), 0);
}

} // namespace

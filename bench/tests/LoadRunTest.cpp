#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/LoadRun.h"
#include "bench/support/RequestTemplate.h"
#include "vorn/core/Exception.h"
#include "vorn/core/Pointer.h"
#include "vorn/net/IpAddress.h"
#include "vorn/net/Net.h"
#include "vorn/net/ServerSocket.h"
#include "vorn/net/Socket.h"

namespace {

TEST(RequestTemplateTest, PlaceholdersTakeTheCounterOrTheConnection) {
    struct Case {
        const char* text;
        uint64_t connection;
        uint64_t counter;
        const char* expanded;
    };
    const Case cases[] = {
        {"<Query/>", 3, 9, "<Query/>"},
        {"{c}", 3, 9, "9"},
        {"{k}", 3, 9, "3"},
        {"<Speed>{c%127}</Speed>", 0, 130, "<Speed>3</Speed>"},
        {"A=\"{c/127%8+1}\" S=\"{c%127}\"", 0, 127 * 8 + 5, "A=\"1\" S=\"5\""},
        {"A=\"{c/127%8+1}\"", 0, 127 * 3, "A=\"4\""},
        {"{k+10}/{c/2}", 4, 7, "14/3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RequestTemplate(c.text).expand(c.connection, c.counter), c.expanded) << c.text;
    }
}

TEST(RequestTemplateTest, MalformedPlaceholdersAreRefused) {
    for (const char* text : {"{", "{c", "{x}", "{c%}", "{c/0}", "{c%0}", "{c+}", "{c*2}", "a}b"}) {
        EXPECT_THROW(RequestTemplate{text}, std::invalid_argument) << text;
    }
}

TEST(LoadRunTest, ErrorAnswersAreKnownByTheirFlag) {
    struct Case {
        const char* line;
        bool error;
    };
    const Case cases[] = {
        {"<Response Errors=\"0\" System=\"1\"/>", false},
        {"<Response Errors=\"1\" System=\"0\"/>", true},
        {"<Response Errors=\"01\"/>", true},
        {"<Response System=\"1\"/>", false},
        {"<Response Errors=\"0", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isErrorAnswer(c.line), c.error) << c.line;
    }
}

// Serves a fixed number of connections, each on its own thread, with a line handler that writes the
// lines that answer one request; the connection ends when the handler returns false.
class LineServer {
public:
    typedef std::function<bool(const std::string& request, std::string& reply)> Handler;

    LineServer(uint32_t connections, Handler onLine) : handler(std::move(onLine)) {
        vorn::Net::init();
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<uint32_t> ports(20000, 59999);
        for (;;) {
            try {
                port = ports(random);
                server.bind(port, vorn::IpAddress("127.0.0.1"));
                break;
            } catch (const vorn::NetException&) {
            }
        }
        acceptor = std::thread([this, connections] {
            for (uint32_t i = 0; i < connections; ++i) {
                vorn::Pointer<vorn::Socket> socket = server.accept();
                workers.emplace_back([this, socket] { serve(*socket); });
            }
        });
    }

    ~LineServer() {
        acceptor.join();
        for (std::thread& worker : workers)
            worker.join();
        vorn::Net::clean();
    }

    uint32_t port = 0;

private:
    void serve(vorn::Socket& socket) {
        std::string line;
        while (std::getline(socket.getInputStream(), line)) {
            std::string reply;
            bool goOn = handler(line, reply);
            socket.getOutputStream() << reply << std::flush;
            if (!goOn) break;
        }
        socket.disconnect();
    }

    Handler handler;
    vorn::ServerSocket server;
    std::thread acceptor;
    std::vector<std::thread> workers;
};

TEST(LoadRunTest, EveryRequestIsAnsweredTimedAndCheckedWithEventsSkipped) {
    // Each answer comes after one event line; requests that end in 9 are refused.
    LineServer server(3, [](const std::string& request, std::string& reply) {
        reply = "<Event System=\"1\"/>\r\n";
        reply += request.find(">9<") != std::string::npos ? "<Response Errors=\"1\"/>\r\n"
                                                          : "<Response Errors=\"0\"/>\r\n";
        return true;
    });
    LoadSettings settings;
    settings.port = server.port;
    settings.connections = 3;
    settings.requests = 40;
    settings.preamble = {"<Set><Power/></Set>"};
    settings.request = RequestTemplate("<Set>{c%10}</Set>");
    LoadResult result = runLoad(settings);
    EXPECT_EQ(result.answered, 120u);
    EXPECT_EQ(result.errors, 12u);
    EXPECT_EQ(result.otherLines, 123u);
    EXPECT_EQ(result.failedConnections, 0u);
    EXPECT_TRUE(result.failure.empty()) << result.failure;
    ASSERT_EQ(result.latencies.size(), 120u);
    EXPECT_LE(result.percentile(0.5), result.percentile(0.99));
    EXPECT_EQ(result.percentile(1.0), result.latencies.back());
    EXPECT_GT(result.perSecond(), 0);
}

TEST(LoadRunTest, RequestsLostWithTheirConnectionCountAsErrors) {
    // The server goes away instead of answering the sixth request.
    LineServer server(1, [](const std::string& request, std::string& reply) {
        if (request == "<Set>5</Set>") return false;
        reply = "<Response Errors=\"0\"/>\r\n";
        return true;
    });
    LoadSettings settings;
    settings.port = server.port;
    settings.connections = 1;
    settings.requests = 40;
    settings.request = RequestTemplate("<Set>{c}</Set>");
    LoadResult result = runLoad(settings);
    EXPECT_EQ(result.answered, 5u);
    EXPECT_EQ(result.errors, 35u);
    EXPECT_EQ(result.failedConnections, 1u);
    EXPECT_FALSE(result.failure.empty());
}

TEST(LoadRunTest, ARunByTimeEndsOnItsOwnWhateverTheRequestCount) {
    LineServer server(2, [](const std::string&, std::string& reply) {
        reply = "<Response Errors=\"0\"/>\r\n";
        return true;
    });
    LoadSettings settings;
    settings.port = server.port;
    settings.connections = 2;
    settings.requests = 0;
    settings.seconds = 0.2;
    settings.request = RequestTemplate("<Set>{c}</Set>");
    LoadResult result = runLoad(settings);
    EXPECT_GT(result.answered, 0u);
    EXPECT_EQ(result.errors, 0u);
    EXPECT_EQ(result.failedConnections, 0u);
    EXPECT_EQ(result.latencies.size(), result.answered);
}

} // namespace

// Many TCP clients at once, each with a long run of mixed requests, while the HSI-88 floods the
// service with contact changes: every request is answered once and in order, no event is lost, and
// the service is as it was before once the clients are gone.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"
#include "vorn/IpAddress.h"
#include "vorn/Socket.h"
#include "zelservice/tests/doubles/LineClient.h"

#ifdef HSI88_SIM_PROGRAM

namespace {

using e2e::EventSequence;
using e2e::floodedContacts;
using e2e::FloodWatcher;
using e2e::LayoutService;
using e2e::patience;
using vorn::platform::ChildProcess;

const std::size_t clientCount = 200;
const std::size_t requestsPerClient = 1000;
// Requests a client sends before it waits for their answers: enough to keep the service busy, few
// enough that no client's output queue comes near its bound.
const std::size_t window = 8;

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string escaped(const std::string& text) {
    std::string result;
    for (char c : text) {
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        case '\'':
            result += "&apos;";
            break;
        case '"':
            result += "&quot;";
            break;
        default:
            result += c;
        }
    }
    return result;
}

std::string error(const char* id, const std::string& text) {
    return std::string("<Response Errors=\"1\" System=\"0\"><Message Id=\"") + id + "\">" + text +
           "</Message></Response>";
}

struct Request {
    std::string line;
    // The answer, or when whole is false its beginning (the rest of an overlong text is cut).
    std::string answer;
    bool whole;
};

// The requests of one client: valid queries, documents that do not parse, unknown elements and
// values far longer than any field; most carry the client's and the request's number, so that an
// answer can only match its own request.
std::vector<Request> requestsOf(std::size_t client) {
    std::vector<Request> requests;
    for (std::size_t i = 0; i < requestsPerClient; ++i) {
        const std::string tag = "c" + std::to_string(client) + "n" + std::to_string(i);
        switch (i % 6) {
        case 0: {
            const std::string address =
                std::to_string(floodedContacts + 1 + (i / 6) % (16 - floodedContacts));
            requests.push_back({"<Query><Feedback Bus=\"right\" Address=\"" + address + "\"/></Query>",
                                "<Response Errors=\"0\" System=\"2\"><Feedback Bus=\"right\" Address=\"" +
                                    address + "\">0</Feedback></Response>",
                                true});
            break;
        }
        case 1: {
            const std::string line = "<Query A" + tag + "=\"1\" A" + tag + "=\"2\"><Version/></Query>";
            requests.push_back(
                {line, error("0022", "Error: command not successful: " + escaped(e2e::parserText(line))),
                 true});
            break;
        }
        case 2:
            requests.push_back({"<Query><Unknown" + tag + "/></Query>",
                                error("0019", "Error: object not supported."), true});
            break;
        case 3:
            requests.push_back(
                {"<Unknown" + tag + "/>", error("0018", "Error: command not supported."), true});
            break;
        case 4: {
            const std::string value = tag + std::string(3000, '7');
            // The message keeps only the beginning of so long a value.
            requests.push_back({"<Query><Feedback Bus=\"right\" Address=\"" + value + "\"/></Query>",
                                "<Response Errors=\"1\" System=\"0\"><Message Id=\"0022\">Error: command not "
                                "successful: Can not convert data. (&apos;" +
                                    tag + "777",
                                false});
            break;
        }
        default:
            requests.push_back({"<Query System=\"2\"><Version/></Query>",
                                "<Response Errors=\"0\" System=\"2\"><Version Text=\"SIM-1.0\"/></Response>",
                                true});
        }
    }
    return requests;
}

// One client on a thread of its own: sends its requests a window at a time and reads its lines
// until each request of the window has its answer; any other line must be the flood's next event.
class StressClient {
public:
    StressClient(uint32_t port, std::size_t number) : port(port), requests(requestsOf(number)) {}

    void run() {
        try {
            serve();
        } catch (const std::exception& e) {
            failure = "after " + std::to_string(answered) + " answers: " + e.what();
        }
    }

    std::string getFailure() const { return failure; }
    std::size_t getEvents() const { return events.getCount(); }

private:
    void serve() {
        vorn::Socket socket(vorn::IpAddress("127.0.0.1"), port);
        std::istream& in = socket.getInputStream();
        std::ostream& out = socket.getOutputStream();
        std::string line;
        while (answered < requests.size()) {
            const std::size_t end = std::min(answered + window, requests.size());
            std::string batch;
            for (std::size_t i = answered; i < end; ++i) {
                batch += requests[i].line + "\n";
            }
            out << batch << std::flush;
            while (answered < end) {
                if (!std::getline(in, line)) {
                    failure = "the connection ended after " + std::to_string(answered) + " answers";
                    return;
                }
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                if (!startsWith(line, "<Response")) {
                    if (!events.take(line, failure)) return;
                    continue;
                }
                const Request& request = requests[answered];
                if (request.whole ? line != request.answer : !startsWith(line, request.answer)) {
                    failure = "request " + std::to_string(answered) + " " + request.line.substr(0, 80) +
                              " answered " + line.substr(0, 300);
                    return;
                }
                ++answered;
            }
        }
        socket.disconnect();
    }

    const uint32_t port;
    const std::vector<Request> requests;
    std::size_t answered = 0;
    EventSequence events;
    std::string failure;
};

TEST(ZelServiceStressTest, ManyClientsWithMixedRequestsDuringAContactFlood) {
    LayoutService layout("<Meta XmlMessages='1'/>");
    ASSERT_TRUE(layout.start());
    const int service = layout.process->getProcessId();
    const std::size_t idle = e2e::threadCount(service);
    ASSERT_GT(idle, 0u);
    std::unique_ptr<FloodWatcher> watcher(new FloodWatcher(layout.port));
    // Round after round, each as soon as the last has reached the watcher.
    std::atomic<bool> flooding(true);
    std::size_t rounds = 0;
    std::thread flood([&] {
        while (flooding && watcher->flood(*layout.simulator)) {
            ++rounds;
        }
    });

    std::vector<std::unique_ptr<StressClient>> clients;
    for (std::size_t i = 0; i < clientCount; ++i) {
        clients.emplace_back(new StressClient(layout.port, i));
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t finished = 0;
    std::vector<std::thread> threads;
    for (auto& client : clients) {
        StressClient* c = client.get();
        threads.emplace_back([&, c] {
            c->run();
            std::lock_guard<std::mutex> lock(mutex);
            ++finished;
            changed.notify_all();
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, 5 * patience, [&] { return finished == clientCount; })) {
            ADD_FAILURE() << finished << " of " << clientCount << " clients done; the service is killed";
            layout.process->signal(ChildProcess::KILL);
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    flooding = false;
    flood.join();

    std::size_t quiet = 0;
    for (std::size_t i = 0; i < clientCount; ++i) {
        EXPECT_EQ(clients[i]->getFailure(), "") << "client " << i;
        quiet += clients[i]->getEvents() == 0 ? 1 : 0;
    }
    // Each client ran while the flood did.
    EXPECT_EQ(quiet, 0u);
    EXPECT_EQ(watcher->getFailure(), "");
    EXPECT_GT(rounds, 1u);

    // Still answering; once every client is gone, its threads are as before.
    EXPECT_EQ(watcher->request("<Query><Version/></Query>"), e2e::versionAnswer);
    watcher.reset();
    EXPECT_EQ(e2e::awaitThreadCount(service, idle), idle);
    const std::vector<std::string> lines = layout.process->getLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return startsWith(line, "<Message Id=\"0017\""); }),
              0);
    EXPECT_EQ(layout.process->getErrors(), "");
}

} // namespace

#endif

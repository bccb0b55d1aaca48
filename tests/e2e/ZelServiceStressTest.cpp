// Many TCP clients at once, each with a long run of mixed requests, while the HSI-88 floods the
// service with contact changes: every request is answered once and in order, no event is lost, and
// the service is as it was before once the clients are gone.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/E2eSupport.h"
#include "tests/support/LineClient.h"
#include "vorn/net/IpAddress.h"
#include "vorn/net/Socket.h"

namespace {

using e2e::EventSequence;
using e2e::floodedContacts;
using e2e::FloodWatcher;
using e2e::LayoutService;
using e2e::patience;
using vorn::platform::ChildProcess;

const char* const xmlMeta = "<Meta XmlMessages='1'/>";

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

// What the parser says about two attributes of one name: only the name's length changes the text
// beyond the name, so the parser is asked once for each length.
std::string duplicateAttributeText(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::size_t, std::string> texts;
    const std::string stand(name.size(), 'x');
    std::string text;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto known = texts.find(name.size());
        if (known == texts.end()) {
            known = texts
                        .emplace(name.size(), e2e::parserText("<Query " + stand + "=\"1\" " + stand +
                                                              "=\"2\"><Version/></Query>"))
                        .first;
        }
        text = known->second;
    }
    const std::size_t at = text.find("'" + stand + "'");
    return at == std::string::npos ? text : text.replace(at + 1, name.size(), name);
}

// Request i of a client: valid queries, documents that do not parse, unknown elements and values
// far longer than any field; most carry the client's and the request's number, so that an answer
// can only match its own request.
Request requestOf(std::size_t client, std::size_t i) {
    const std::string tag = "c" + std::to_string(client) + "n" + std::to_string(i);
    switch (i % 6) {
    case 0: {
        const std::string address = std::to_string(floodedContacts + 1 + (i / 6) % (16 - floodedContacts));
        return {"<Query><Feedback Bus=\"right\" Address=\"" + address + "\"/></Query>",
                "<Response Errors=\"0\" System=\"2\"><Feedback Bus=\"right\" Address=\"" + address +
                    "\">0</Feedback></Response>",
                true};
    }
    case 1:
        return {"<Query A" + tag + "=\"1\" A" + tag + "=\"2\"><Version/></Query>",
                error("0022", "Error: command not successful: " + escaped(duplicateAttributeText("A" + tag))),
                true};
    case 2:
        return {"<Query><Unknown" + tag + "/></Query>", error("0019", "Error: object not supported."), true};
    case 3:
        return {"<Unknown" + tag + "/>", error("0018", "Error: command not supported."), true};
    case 4:
        // The message keeps only the beginning of so long a value.
        return {
            "<Query><Feedback Bus=\"right\" Address=\"" + tag + std::string(3000, '7') + "\"/></Query>",
            "<Response Errors=\"1\" System=\"0\"><Message Id=\"0022\">Error: command not successful: Can not "
            "convert data. (&apos;" +
                tag + "777",
            false};
    default:
        return {"<Query System=\"2\"><Version/></Query>",
                "<Response Errors=\"0\" System=\"2\"><Version Text=\"SIM-1.0\"/></Response>", true};
    }
}

// How far the clients are: each tells when it has connected, when its first requests are answered
// and when it is done; once connected, it waits until the test lets them all go.
class Progress {
public:
    enum Stage { CONNECTED, STARTED, FINISHED };

    void reach(Stage stage) {
        std::lock_guard<std::mutex> lock(mutex);
        ++counts[stage];
        changed.notify_all();
    }

    // Waits until every client has reached the stage; false after the time-out.
    bool await(Stage stage, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return counts[stage] == clientCount; });
    }

    void go() {
        std::lock_guard<std::mutex> lock(mutex);
        going = true;
        changed.notify_all();
    }

    void awaitGo() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return going; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t counts[3] = {0, 0, 0};
    bool going = false;
};

// One client on a thread of its own: sends its requests a window at a time and reads its lines
// until each request of the window has its answer; any other line must be the flood's next event.
class StressClient {
public:
    StressClient(uint32_t servicePort, std::size_t clientNumber, Progress& shared)
        : port(servicePort), number(clientNumber), progress(shared) {}

    void run() {
        try {
            serve();
        } catch (const std::exception& e) {
            ended = "after " + std::to_string(answered) + " answers: " + e.what();
        }
        if (!connected) {
            progress.reach(Progress::CONNECTED);
        }
        if (answered < window) {
            progress.reach(Progress::STARTED);
        }
        progress.reach(Progress::FINISHED);
    }

    // What went wrong: a wrong answer or event, or (getEnded) a connection that ended early.
    std::string getWrong() const { return wrong; }
    std::string getEnded() const { return ended; }
    std::size_t getEvents() const { return events.getCount(); }

private:
    void serve() {
        vorn::Socket socket(vorn::IpAddress("127.0.0.1"), port);
        connected = true;
        progress.reach(Progress::CONNECTED);
        progress.awaitGo();
        std::istream& in = socket.getInputStream();
        std::ostream& out = socket.getOutputStream();
        std::string line;
        std::vector<Request> requests;
        while (answered < requestsPerClient) {
            const std::size_t end = std::min(answered + window, requestsPerClient);
            requests.clear();
            std::string batch;
            for (std::size_t i = answered; i < end; ++i) {
                requests.push_back(requestOf(number, i));
                batch += requests.back().line + "\n";
            }
            out << batch << std::flush;
            while (answered < end) {
                if (!std::getline(in, line)) {
                    ended = "the connection ended after " + std::to_string(answered) + " answers";
                    return;
                }
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                if (!startsWith(line, "<Response")) {
                    if (!events.take(line, wrong)) return;
                    continue;
                }
                const Request& request = requests[answered + requests.size() - end];
                if (request.whole ? line != request.answer : !startsWith(line, request.answer)) {
                    wrong = "request " + std::to_string(answered) + " " + request.line.substr(0, 80) +
                            " answered " + line.substr(0, 300);
                    return;
                }
                ++answered;
            }
            if (answered == window) {
                progress.reach(Progress::STARTED);
            }
        }
        socket.disconnect();
    }

    const uint32_t port;
    const std::size_t number;
    Progress& progress;
    bool connected = false;
    std::size_t answered = 0;
    EventSequence events;
    std::string wrong;
    std::string ended;
};

// All the stress clients of a layout's service, each on its thread from construction on. They
// connect at once and all start their requests together, on go.
class Crowd {
public:
    explicit Crowd(LayoutService& service) : layout(service) {
        for (std::size_t i = 0; i < clientCount; ++i) {
            clients.emplace_back(new StressClient(service.port, i, progress));
        }
        for (auto& client : clients) {
            StressClient* c = client.get();
            threads.emplace_back([c] { c->run(); });
        }
    }

    ~Crowd() { finish(); }

    // Once every client is connected and the service has them all: go.
    bool start() {
        const std::string connected = e2e::xmlMessage(15, "Client connected.");
        const bool ready = progress.await(Progress::CONNECTED, patience) &&
                           layout.process->awaitLine(connected, patience, clientCount) == connected;
        progress.go();
        return ready;
    }

    // Waits until every client has its first answers.
    bool awaitStarted() { return progress.await(Progress::STARTED, patience); }

    // Waits until every client is done. Should the service hang, it is killed after a while, which
    // ends every client: false then.
    bool finish() {
        progress.go();
        const bool done = progress.await(Progress::FINISHED, 5 * patience);
        if (!done) {
            layout.process->signal(ChildProcess::KILL);
        }
        for (std::thread& thread : threads) {
            if (thread.joinable()) thread.join();
        }
        return done;
    }

    std::vector<std::unique_ptr<StressClient>> clients;

private:
    LayoutService& layout;
    Progress progress;
    std::vector<std::thread> threads;
};

// Floods the layout from a thread of its own, round after round, each as soon as the last has
// reached the watcher, until stopped or the watcher's connection ends.
class Flood {
public:
    Flood(LayoutService& layout, FloodWatcher& watcher)
        : thread([this, &layout, &watcher] {
              while (flooding && watcher.flood(*layout.simulator)) {
                  std::lock_guard<std::mutex> lock(mutex);
                  ++rounds;
                  changed.notify_all();
              }
              std::lock_guard<std::mutex> lock(mutex);
              ended = true;
              changed.notify_all();
          }) {}

    ~Flood() { stop(0); }

    // The rounds that went through. A slow machine may finish the load before the flood got far:
    // the flood then goes on until it has done atLeast rounds, unless it ended on its own.
    std::size_t stop(std::size_t atLeast) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this, atLeast] { return ended || rounds >= atLeast; });
        }
        flooding = false;
        if (thread.joinable()) thread.join();
        std::lock_guard<std::mutex> lock(mutex);
        return rounds;
    }

private:
    std::atomic<bool> flooding{true};
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t rounds = 0;
    bool ended = false;
    std::thread thread;
};

TEST(ZelServiceStressTest, ManyClientsWithMixedRequestsDuringAContactFlood) {
    LayoutService layout(xmlMeta);
    ASSERT_TRUE(layout.start());
    const int service = layout.process->getProcessId();
    const std::size_t idle = e2e::threadCount(service);
    ASSERT_GT(idle, 0u);
    std::unique_ptr<FloodWatcher> watcher(new FloodWatcher(layout.port));

    Crowd crowd(layout);
    EXPECT_TRUE(crowd.start());
    Flood flood(layout, *watcher);
    EXPECT_TRUE(crowd.finish()) << "the service hung and was killed";
    EXPECT_GT(flood.stop(2), 1u);

    std::size_t quiet = 0;
    for (std::size_t i = 0; i < clientCount; ++i) {
        EXPECT_EQ(crowd.clients[i]->getWrong() + crowd.clients[i]->getEnded(), "") << "client " << i;
        quiet += crowd.clients[i]->getEvents() == 0 ? 1 : 0;
    }
    // Each client ran while the flood did.
    EXPECT_EQ(quiet, 0u);
    EXPECT_EQ(watcher->getFailure(), "");

    // Still answering; once every client is gone, its threads are as before.
    EXPECT_EQ(watcher->request("<Query><Version/></Query>"), e2e::versionAnswer);
    watcher.reset();
    EXPECT_EQ(e2e::awaitThreadCount(service, idle), idle);
    const std::vector<std::string> lines = layout.process->getLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return startsWith(line, "<Message Id=\"0017\""); }),
              0);
    layout.process->signal(ChildProcess::TERMINATE);
    EXPECT_EQ(layout.process->wait(patience), 0);
    EXPECT_EQ(layout.process->getErrors(), "");
}

TEST(ZelServiceStressTest, AStopInTheMiddleOfItAllEndsEveryClientAndTheServiceCleanly) {
    LayoutService layout(xmlMeta);
    ASSERT_TRUE(layout.start());
    FloodWatcher watcher(layout.port);
    Crowd crowd(layout);
    ASSERT_TRUE(crowd.start());
    Flood flood(layout, watcher);
    ASSERT_TRUE(crowd.awaitStarted());

    layout.process->signal(ChildProcess::TERMINATE);
    EXPECT_EQ(layout.process->wait(patience), 0);
    EXPECT_TRUE(crowd.finish());
    flood.stop(0);
    // Whatever came before the stop was right.
    for (std::size_t i = 0; i < clientCount; ++i) {
        EXPECT_EQ(crowd.clients[i]->getWrong(), "") << "client " << i;
    }
    const std::vector<std::string> lines = layout.process->getLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), e2e::xmlMessage(16, "Client disconnected.")),
              static_cast<std::ptrdiff_t>(clientCount + 1));
    EXPECT_EQ(lines.back(), e2e::xmlMessage(2, "Service has stopped."));
    EXPECT_EQ(layout.process->getErrors(), "");
}

TEST(ZelServiceStressTest, ClientsComingAndGoingDuringTheFloodLeaveNothingBehind) {
    const std::size_t threads = 8;
    const std::size_t connectionsPerThread = 50;
    LayoutService layout(xmlMeta);
    ASSERT_TRUE(layout.start());
    const int service = layout.process->getProcessId();
    const std::size_t idle = e2e::threadCount(service);
    std::unique_ptr<FloodWatcher> watcher(new FloodWatcher(layout.port));
    Flood flood(layout, *watcher);
    // Each connection makes one request and goes: having read its answer, before the answer came, or
    // in the middle of its line.
    std::vector<std::thread> churn;
    std::vector<std::string> failures(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        churn.emplace_back([&, t] {
            for (std::size_t i = 0; i < connectionsPerThread && failures[t].empty(); ++i) {
                try {
                    LineClient client(layout.port, i % 3 == 0);
                    if (i % 3 == 0) {
                        client.send("<Query><Version/></Query>\n");
                        if (!client.awaitLine(e2e::versionAnswer)) failures[t] = "no answer";
                    } else {
                        client.send(i % 3 == 1 ? "<Query><Version/></Query>\n" : "<Query><Vers");
                    }
                } catch (const std::exception& e) {
                    failures[t] = e.what();
                }
            }
        });
    }
    for (std::thread& thread : churn) {
        thread.join();
    }
    EXPECT_GT(flood.stop(1), 0u);
    for (const std::string& failure : failures) {
        EXPECT_EQ(failure, "");
    }
    EXPECT_EQ(watcher->getFailure(), "");
    EXPECT_EQ(watcher->request("<Query><Version/></Query>"), e2e::versionAnswer);
    watcher.reset();
    const std::string disconnected = e2e::xmlMessage(16, "Client disconnected.");
    EXPECT_EQ(layout.process->awaitLine(disconnected, patience, threads * connectionsPerThread),
              disconnected);
    EXPECT_EQ(e2e::awaitThreadCount(service, idle), idle);
    layout.process->signal(ChildProcess::TERMINATE);
    EXPECT_EQ(layout.process->wait(patience), 0);
    const std::vector<std::string> lines = layout.process->getLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), disconnected),
              static_cast<std::ptrdiff_t>(threads * connectionsPerThread + 1));
    EXPECT_EQ(layout.process->getErrors(), "");
}

} // namespace


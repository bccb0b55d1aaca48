// The TCP connector against a scripted fake ZelService on the loopback address.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vorn/core/Exception.h"
#include "vorn/core/Runnable.h"
#include "vorn/net/IpAddress.h"
#include "vorn/net/ServerSocket.h"
#include "vorn/net/Socket.h"
#include "vorn/thread/InterruptException.h"
#include "vorn/thread/Thread.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/errors/CommunicationException.h"
#include "zel_client/tests/doubles/FakeZelServer.h"
#include "zel_client/tests/doubles/XmlText.h"

namespace {

using std::chrono::milliseconds;

// Only a safety net: requests that must be answered get it as their time-out.
const uint32_t PATIENCE = 60000;
// The exact message sendXml throws when no answer has come within the request's time-out.
const std::string TIMEOUT_TEXT = "Communicationerror: Timeout while waiting for response of service.";
// A request on a connection that is known to be over.
const std::string CLOSED_TEXT =
    "Communicationerror: Network error. Transport endpoint is not connected (Errorcode:107)";

using xmltext::parse;
using xmltext::text;

// A numbered request, <Query><Nr>k</Nr></Query>, which the echo script answers with its number.
vorn::Pointer<vorn::XmlElement> request(int number) {
    // Each request carries its number, so an answer can be told apart from one meant for an
    // earlier request.
    return parse("<Query><Nr>" + std::to_string(number) + "</Nr></Query>");
}

// An answer without Nr is shown whole in parentheses, so that a failed comparison shows what
// actually came back.
std::string numberOf(vorn::Pointer<vorn::XmlElement> answer) {
    vorn::Pointer<vorn::XmlElement> nr = answer->getElement("Nr");
    return nr.isNull() ? "(" + text(answer) + ")" : nr->getFirstValue();
}

// The number of a numbered request line, -1 for any other line.
int numberOfLine(const std::string& line) {
    // stoi reads the digits after "<Nr>" and stops at the '<' of "</Nr>". For example,
    // "<Query><Nr>12</Nr></Query>\r" gives 12.
    std::string::size_type start = line.find("<Nr>");
    return start == std::string::npos ? -1 : std::stoi(line.substr(start + 4));
}

std::string numbered(int number) {
    return FakeZelServer::response("<Nr>" + std::to_string(number) + "</Nr>");
}

// Answers each numbered request with its number, after the delay the function gives for it.
FakeZelServer::Script echo(std::function<milliseconds(int)> delay = [](int) { return milliseconds(0); }) {
    // One reply per line received. A line without Nr is answered with <Nr>-1</Nr>. With delay
    // giving 1500 ms for number 1 and 0 otherwise, only answer 1 is held back.
    return [delay](const std::string& line) {
        int number = numberOfLine(line);
        return std::vector<FakeZelServer::Reply>{{numbered(number), delay(number)}};
    };
}

// What a request throws as CommunicationException; "(answered)" or "(other)" else.
std::string failureOf(const std::function<void()>& call) {
    // CommunicationException is caught before the catch-all, so its message is returned. Any other
    // throw gives "(other)", and a normal return gives "(answered)".
    try {
        call();
    } catch (const vorn::CommunicationException& e) {
        return e.what();
    } catch (...) {
        return "(other)";
    }
    return "(answered)";
}

// Records every listener call with the thread it came on. An action may be given that runs inside
// the calls of one kind.
class Recorder : public vorn::ConnectorListener {
public:
    // thread records which thread delivered the call, so tests can compare the caller's thread
    // with the reader's.
    struct Call {
        std::string kind;
        std::string text;
        vorn::Thread thread;
    };

    void notifyEvent(vorn::Pointer<vorn::XmlElement> event) override { record("event", text(event)); }
    void notifyConnect() override { record("connect", ""); }
    void notifyDisconnect() override { record("disconnect", ""); }
    void notifyCommunicationException(vorn::Pointer<vorn::CommunicationException> e) override {
        record("failure", e->getMessage());
    }

    // Only one action is kept: a later call replaces both the kind and the action of the earlier
    // one.
    void onCall(const std::string& kind, std::function<void(const Call&)> what) {
        std::lock_guard<std::mutex> lock(mutex);
        actionKind = kind;
        action = std::move(what);
    }

    // Waits until count calls of the kind have come; false after the safety time-out.
    bool await(const std::string& kind, std::size_t count = 1) {
        // The predicate is checked under the mutex on every notify from record, so calls that came
        // before the wait are counted too.
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return countLocked(kind) >= count; });
    }

    std::size_t count(const std::string& kind) {
        std::lock_guard<std::mutex> lock(mutex);
        return countLocked(kind);
    }

    // Returns a copy made under the lock, so callers may iterate while listener threads keep
    // recording.
    std::vector<Call> calls(const std::string& kind = "") {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Call> found;
        for (const Call& call : recorded)
            if (kind.empty() || call.kind == kind) found.push_back(call);
        return found;
    }

    std::vector<std::string> kinds() {
        std::vector<std::string> found;
        for (const Call& call : calls())
            found.push_back(call.kind);
        return found;
    }

private:
    // The call is stored and waiters are woken before the action runs. The action is copied under
    // the lock but run outside it, so an action that calls back into the connector (disconnect,
    // sendXml) does not hold the mutex. As a result, a waiter may see the call before the action
    // has finished.
    void record(const std::string& kind, const std::string& detail) {
        Call call{kind, detail, vorn::Thread::currentThread()};
        std::function<void(const Call&)> run;
        {
            std::lock_guard<std::mutex> lock(mutex);
            recorded.push_back(call);
            if (kind == actionKind) run = action;
        }
        changed.notify_all();
        if (run) run(call);
    }

    // The caller must hold mutex.
    std::size_t countLocked(const std::string& kind) {
        std::size_t n = 0;
        for (const Call& call : recorded)
            n += call.kind == kind ? 1 : 0;
        return n;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Call> recorded;
    std::string actionKind;
    std::function<void(const Call&)> action;
};

class TcpConnectorTest : public ::testing::Test {
protected:
    // Every test's connector reports to the fixture's recorder.
    void SetUp() override { connector->addListener(vorn::StaticPointer<vorn::ConnectorListener>(&recorder)); }

    // The connector goes first: its threads end before the recorder and the fake.
    void TearDown() override { connector.setNull(); }

    // A connector of its own, connected to the fake, with watcher as its listener.
    vorn::Pointer<vorn::TcpConnector> connectWatched(Recorder& watcher) {
        // A connector separate from the fixture's, so that a connection made to fail reports only
        // to its own watcher.
        vorn::Pointer<vorn::TcpConnector> own =
            vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector("127.0.0.1", fake.getPort()));
        own->addListener(vorn::StaticPointer<vorn::ConnectorListener>(&watcher));
        own->connect();
        return own;
    }

    // fake is declared before connector, and members are built in order of declaration, so
    // fake.getPort() already has a value when connector is made.
    FakeZelServer fake{echo()};
    Recorder recorder;
    vorn::Pointer<vorn::TcpConnector> connector =
        vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector("127.0.0.1", fake.getPort()));
};

TEST_F(TcpConnectorTest, RequestGoesOutAsOneLineWithCrLfAndNothingElse) {
    // Answers whatever line comes with the same Version response.
    fake.setScript([](const std::string&) {
        return std::vector<FakeZelServer::Reply>{
            {FakeZelServer::response("<Version Text=\"ZelService\">2.13</Version>")}};
    });
    connector->connect();
    vorn::Pointer<vorn::XmlElement> answer = connector->sendXml(parse("<Query><Version/></Query>"), PATIENCE);
    EXPECT_EQ(text(answer),
              "<Response Errors=\"0\" System=\"0\"><Version Text=\"ZelService\">2.13</Version></Response>");

    connector->disconnect();
    // Waiting for the fake to see the end of the connection makes getLines complete before it is
    // compared.
    ASSERT_TRUE(fake.awaitEnds(1));
    // The line feed ended the line; the carriage return before it is all there is besides the element.
    EXPECT_EQ(fake.getLines(), std::vector<std::string>{"<Query><Version/></Query>\r"});
}

TEST_F(TcpConnectorTest, EventsAndAnswerInOneSend) {
    fake.setScript([](const std::string& line) {
        // Two events and the answer arrive in one write. The events must still reach the
        // listeners, both on the same thread, which is not the caller's.
        return std::vector<FakeZelServer::Reply>{{FakeZelServer::event("<Power>1</Power>") +
                                                  FakeZelServer::event("<ShortCircuit>1</ShortCircuit>") +
                                                  numbered(numberOfLine(line))}};
    });
    connector->connect();
    EXPECT_EQ(numberOf(connector->sendXml(request(1), PATIENCE)), "1");
    ASSERT_TRUE(recorder.await("event", 2));
    std::vector<Recorder::Call> events = recorder.calls("event");
    EXPECT_EQ(events[0].text, "<Event System=\"1\"><Power>1</Power></Event>");
    EXPECT_EQ(events[1].text, "<Event System=\"1\"><ShortCircuit>1</ShortCircuit></Event>");
    EXPECT_TRUE(events[0].thread == events[1].thread);
    EXPECT_FALSE(events[0].thread == vorn::Thread::currentThread());
}

TEST_F(TcpConnectorTest, EventWhileARequestWaitsLeavesTheRequestWaiting) {
    // The event is sent at once and the answer 200 ms later, so sendXml must not take the event as
    // its answer.
    fake.setScript([](const std::string& line) {
        return std::vector<FakeZelServer::Reply>{{FakeZelServer::event("<Power>0</Power>")},
                                                 {numbered(numberOfLine(line)), milliseconds(200)}};
    });
    connector->connect();
    EXPECT_EQ(numberOf(connector->sendXml(request(1), PATIENCE)), "1");
    ASSERT_TRUE(recorder.await("event"));
}

TEST_F(TcpConnectorTest, LinesEndWithCrLfOrLfAlike) {
    // Each round calls connect again on the connected connector, which ends the old connection
    // first; seen keeps the event count from the rounds before.
    for (const std::string ending : {"\r\n", "\n"}) {
        fake.setScript([ending](const std::string&) {
            return std::vector<FakeZelServer::Reply>{
                {"<Event System=\"2\"><Power>1</Power></Event>" + ending +
                 "<Response Errors=\"0\" System=\"0\"><Nr>5</Nr></Response>" + ending}};
        });
        const std::size_t seen = recorder.count("event");
        connector->connect();
        EXPECT_EQ(numberOf(connector->sendXml(request(5), PATIENCE)), "5");
        ASSERT_TRUE(recorder.await("event", seen + 1));
        EXPECT_EQ(recorder.calls("event").back().text, "<Event System=\"2\"><Power>1</Power></Event>");
    }
    EXPECT_EQ(recorder.count("failure"), 0u);
}

TEST_F(TcpConnectorTest, LastLineWithoutLineFeedBeforeTheCloseIsHandled) {
    connector->connect();
    ASSERT_TRUE(fake.awaitConnections(1));
    // The second event has no line ending. It must be delivered when the peer closes, before the
    // disconnect.
    fake.send(FakeZelServer::event("<Power>1</Power>") + "<Event System=\"1\"><Power>0</Power></Event>");
    fake.close();
    ASSERT_TRUE(recorder.await("disconnect"));
    EXPECT_EQ(recorder.kinds(), (std::vector<std::string>{"connect", "event", "event", "disconnect"}));
    EXPECT_EQ(recorder.calls("event")[1].text, "<Event System=\"1\"><Power>0</Power></Event>");
}

TEST_F(TcpConnectorTest, LineThatDoesNotParseOrNeverEndsFailsTheConnection) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string failure;
    };
    // An empty line and a line with two elements are both XML errors. Two MiB with no line feed
    // must fail as too long rather than be buffered without end.
    const Case cases[] = {
        {"empty line", "\r\n", "Communicationerror: Xml-error"},
        {"empty line, LF only", "\n", "Communicationerror: Xml-error"},
        {"two elements", "<Event System=\"1\"/><Event System=\"1\"/>\n", "Communicationerror: Xml-error"},
        {"2 MiB without line feed", std::string(2 * 1024 * 1024, 'x'), "Communicationerror: line too long"},
    };
    // The fake counts connections across cases, so the case number is also the count to wait for.
    std::size_t connection = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++connection;
        // watcher is declared before failing, so even on an early ASSERT return the connector is
        // destroyed before its listener is.
        Recorder watcher;
        vorn::Pointer<vorn::TcpConnector> failing = connectWatched(watcher);
        ASSERT_TRUE(fake.awaitConnections(connection));
        fake.send(c.bytes);
        ASSERT_TRUE(watcher.await("disconnect"));
        EXPECT_FALSE(failing->isConnected());
        // Nothing more comes: the connector's threads have ended once it is gone.
        failing.setNull();
        EXPECT_EQ(watcher.kinds(), (std::vector<std::string>{"connect", "failure", "disconnect"}));
        // Only the start of the message is compared, since the parser's details follow it.
        EXPECT_EQ(watcher.calls("failure")[0].text.compare(0, c.failure.size(), c.failure), 0)
            << watcher.calls("failure")[0].text;
        ASSERT_TRUE(fake.awaitEnds(connection));
    }
}

// Answer 1 comes after its request has timed out: before request 2 is written, or after.
TEST_F(TcpConnectorTest, LateAnswerIsDroppedWheneverItComes) {
    for (bool lateBeforeNext : {true, false}) {
        SCOPED_TRACE(lateBeforeNext ? "late answer before request 2" : "late answer after request 2");
        // The fake's reply count carries over from the previous round.
        const std::size_t repliesBefore = fake.getReplyCount();
        // Answer 1 comes 1500 ms after its request, 500 ms after its 1000 ms time-out has failed
        // it.
        fake.setScript(echo([](int number) { return milliseconds(number == 1 ? 1500 : 0); }));
        connector->connect();
        EXPECT_EQ(failureOf([&] { connector->sendXml(request(1), 1000); }), TIMEOUT_TEXT);
        if (lateBeforeNext) {
            // The late answer has been written, and the Mark event behind it proves the reader has
            // consumed it before request 2 is sent.
            ASSERT_TRUE(fake.awaitReplies(repliesBefore + 1));
            // An event behind the late answer shows that the reader has passed it.
            const std::size_t seen = recorder.count("event");
            fake.send(FakeZelServer::event("<Mark/>"));
            ASSERT_TRUE(recorder.await("event", seen + 1));
        }
        // Requests 2 and 3 must get their own numbers, not the stale answer 1, whether it arrived
        // before them or while they wait.
        EXPECT_EQ(numberOf(connector->sendXml(request(2), PATIENCE)), "2");
        EXPECT_EQ(numberOf(connector->sendXml(request(3), PATIENCE)), "3");
        connector->disconnect();
    }
}

TEST_F(TcpConnectorTest, FiveTimedOutRequestsThenAllAnswers) {
    // Each of the five requests fails after 200 ms, while its answer comes after 1500 ms.
    fake.setScript(echo([](int number) { return milliseconds(number <= 5 ? 1500 : 0); }));
    connector->connect();
    for (int number = 1; number <= 5; ++number) {
        EXPECT_EQ(failureOf([&] { connector->sendXml(request(number), 200); }), TIMEOUT_TEXT) << number;
    }
    // All five late answers have been sent. Requests 6 and 7 must get past the stale ones to their
    // own.
    ASSERT_TRUE(fake.awaitReplies(5));
    EXPECT_EQ(numberOf(connector->sendXml(request(6), PATIENCE)), "6");
    EXPECT_EQ(numberOf(connector->sendXml(request(7), PATIENCE)), "7");
}

TEST_F(TcpConnectorTest, AnswerThatNobodyAskedForIsDropped) {
    connector->connect();
    ASSERT_TRUE(fake.awaitConnections(1));
    // The Mark event after the unrequested answer 99 shows that the reader has passed it before
    // request 1 is sent.
    fake.send(numbered(99) + FakeZelServer::event("<Mark/>"));
    ASSERT_TRUE(recorder.await("event"));
    EXPECT_EQ(numberOf(connector->sendXml(request(1), PATIENCE)), "1");
}

TEST_F(TcpConnectorTest, FirstRequestAfterATimeOutAndAReconnectGetsItsOwnAnswer) {
    fake.setScript(echo([](int number) { return milliseconds(number == 1 ? 1500 : 0); }));
    connector->connect();
    EXPECT_EQ(failureOf([&] { connector->sendXml(request(1), 1000); }), TIMEOUT_TEXT);
    // Reconnecting drops the connection on which answer 1 is still pending.
    connector->connect();
    ASSERT_TRUE(fake.awaitConnections(2));
    EXPECT_EQ(numberOf(connector->sendXml(request(2), PATIENCE)), "2");
    // Only request 2 went out on the second connection, and its answer is its own.
    EXPECT_EQ(fake.getLines(2).size(), 1u);
}

TEST_F(TcpConnectorTest, InterruptedRequestFailsAndItsAnswerIsDropped) {
    fake.setScript(echo([](int number) { return milliseconds(number == 1 ? 1000 : 0); }));
    connector->connect();
    std::string failure;
    vorn::Pointer<vorn::TcpConnector> shared = connector;
    // The requester runs on a vorn::Thread, since it is that thread's interrupt that is tested.
    struct Requester : vorn::Runnable {
        std::function<void()> body;
        void run() override { body(); }
    };
    vorn::Pointer<Requester> requester = vorn::DynamicPointer<Requester>(new Requester);
    requester->body = [&] { failure = failureOf([&] { shared->sendXml(request(1), PATIENCE); }); };
    vorn::Thread thread{vorn::Pointer<vorn::Runnable>(requester)};
    thread.start();
    // The request line has reached the fake, so the interrupt hits the wait for the answer, not
    // the write.
    ASSERT_TRUE(fake.awaitLines(1));
    thread.interrupt();
    thread.join();
    // The library's interrupt text names the thread as well.
    EXPECT_EQ(failure.rfind("Communicationerror: Thread was interrupted.", 0), 0u) << failure;
    // Answer 1 still comes 1000 ms after its request; request 2 must not take it.
    EXPECT_EQ(numberOf(connector->sendXml(request(2), PATIENCE)), "2");
}

TEST_F(TcpConnectorTest, TimeOutOfZeroStillWritesTheRequest) {
    fake.setScript(echo([](int) { return milliseconds(500); }));
    connector->connect();
    // With a time-out of 0 the request fails at once, but it must still have been written.
    EXPECT_EQ(failureOf([&] { connector->sendXml(request(1), 0); }), TIMEOUT_TEXT);
    ASSERT_TRUE(fake.awaitLines(1));
    EXPECT_EQ(numberOfLine(fake.getLines()[0]), 1);
}

// Whatever the time-out, nothing is waited for where no answer can come.
TEST_F(TcpConnectorTest, RequestWithoutConnectionFailsAtOnce) {
    // Before any connect the connector counts as closed, and requests fail with the closed text
    // rather than time out.
    EXPECT_TRUE(connector->isClosed());
    EXPECT_EQ(failureOf([&] { connector->sendXml(request(1), PATIENCE); }), CLOSED_TEXT);
    connector->connect();
    EXPECT_FALSE(connector->isClosed());
    connector->disconnect();
    EXPECT_TRUE(connector->isClosed());
    EXPECT_EQ(failureOf([&] { connector->sendXml(request(2), PATIENCE); }), CLOSED_TEXT);
    // None of the failed requests reached the fake.
    EXPECT_EQ(0u, fake.getLines().size());
}

TEST_F(TcpConnectorTest, ListenerCallsComeOnTheirThreads) {
    connector->connect();
    ASSERT_TRUE(fake.awaitConnections(1));
    fake.send(FakeZelServer::event("<Power>1</Power>"));
    ASSERT_TRUE(recorder.await("event"));
    fake.close();
    ASSERT_TRUE(recorder.await("disconnect"));

    const vorn::Thread self = vorn::Thread::currentThread();
    const vorn::Thread connectThread = recorder.calls("connect")[0].thread;
    const vorn::Thread eventThread = recorder.calls("event")[0].thread;
    const vorn::Thread disconnectThread = recorder.calls("disconnect")[0].thread;
    // connect reports on the caller's thread. Events and the end come on other threads, and not on
    // the same one as each other.
    EXPECT_TRUE(connectThread == self);
    EXPECT_FALSE(eventThread == self);
    EXPECT_FALSE(disconnectThread == self);
    EXPECT_FALSE(eventThread == disconnectThread);
}

TEST_F(TcpConnectorTest, ConnectWhenConnectedEndsTheOldConnectionFirst) {
    connector->connect();
    ASSERT_TRUE(fake.awaitConnections(1));
    fake.send(FakeZelServer::event("<A/>"));
    ASSERT_TRUE(recorder.await("event"));

    connector->connect();
    // The old connection's end and the new connection's start are both reported before connect
    // returns.
    EXPECT_EQ(recorder.kinds(), (std::vector<std::string>{"connect", "event", "disconnect", "connect"}));
    EXPECT_TRUE(connector->isConnected());
    ASSERT_TRUE(fake.awaitConnections(2));
    fake.send(FakeZelServer::event("<B/>"));
    ASSERT_TRUE(recorder.await("event", 2));
    connector->disconnect();

    std::vector<Recorder::Call> events = recorder.calls("event");
    std::vector<Recorder::Call> ends = recorder.calls("disconnect");
    ASSERT_EQ(ends.size(), 2u);
    // Each connection has its own event thread and its own thread for the end report, none of them
    // the test's.
    EXPECT_FALSE(events[0].thread == events[1].thread);
    EXPECT_FALSE(ends[0].thread == ends[1].thread);
    EXPECT_FALSE(ends[0].thread == vorn::Thread::currentThread());
}

TEST_F(TcpConnectorTest, DisconnectTwiceOrUnconnectedDoesNothing) {
    connector->disconnect();
    // A disconnect without a connection reports nothing. The second disconnect at the end adds no
    // report either.
    EXPECT_TRUE(recorder.kinds().empty());
    EXPECT_FALSE(connector->isConnected());

    connector->connect();
    EXPECT_TRUE(connector->isConnected());
    connector->disconnect();
    EXPECT_FALSE(connector->isConnected());
    connector->disconnect();
    EXPECT_EQ(recorder.kinds(), (std::vector<std::string>{"connect", "disconnect"}));
    // The location is the host as given.
    EXPECT_EQ(connector->getLocation(), "127.0.0.1");
}

TEST_F(TcpConnectorTest, ListenerMaySendARequestFromAnEvent) {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::string> answers;
    // Listener calls come on another thread, which must not block a request sent from within the
    // call. The two events each send request 7, one after the other.
    recorder.onCall("event", [&](const Recorder::Call&) {
        std::string answer;
        try {
            answer = numberOf(connector->sendXml(request(7), PATIENCE));
        } catch (const vorn::Exception& e) {
            answer = e.getMessage();
        }
        std::lock_guard<std::mutex> lock(mutex);
        answers.push_back(answer);
        done.notify_all();
    });
    connector->connect();
    ASSERT_TRUE(fake.awaitConnections(1));
    fake.send(FakeZelServer::event("<Power>1</Power>") + FakeZelServer::event("<Power>0</Power>"));
    std::unique_lock<std::mutex> lock(mutex);
    // Both events have sent their request and had their answer.
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"7", "7"}));
}

// Throws from every event; the other listener must hear each event all the same.
class Thrower : public vorn::ConnectorListener {
public:
    // The fault runs on every event. Connect, end and failure are ignored.
    explicit Thrower(std::function<void()> onEvent) : fault(std::move(onEvent)) {}
    void notifyEvent(vorn::Pointer<vorn::XmlElement>) override { fault(); }
    void notifyConnect() override {}
    void notifyDisconnect() override {}
    void notifyCommunicationException(vorn::Pointer<vorn::CommunicationException>) override {}

private:
    std::function<void()> fault;
};

TEST_F(TcpConnectorTest, ThrowingListenerKeepsNoEventFromAnyone) {
    // A library exception, a standard exception and a thrown int, which is no exception class at
    // all.
    const std::pair<const char*, std::function<void()>> faults[] = {
        {"vorn exception", [] { throw vorn::NullPointerException(); }},
        {"std::runtime_error", [] { throw std::runtime_error("listener"); }},
        {"int", [] { throw 7; }},
    };
    std::size_t connection = 0;
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.first);
        // Listeners are called in the order of their addresses: one thrower before the watcher, one after.
        struct {
            Thrower before;
            Recorder watcher;
            Thrower after;
        } listeners{Thrower(fault.second), {}, Thrower(fault.second)};
        connector->addListener(vorn::StaticPointer<vorn::ConnectorListener>(&listeners.before));
        connector->addListener(vorn::StaticPointer<vorn::ConnectorListener>(&listeners.watcher));
        connector->addListener(vorn::StaticPointer<vorn::ConnectorListener>(&listeners.after));
        connector->connect();
        ASSERT_TRUE(fake.awaitConnections(++connection));
        fake.send(FakeZelServer::event("<One/>") + FakeZelServer::event("<Two/>"));
        ASSERT_TRUE(listeners.watcher.await("event", 2));
        EXPECT_EQ(listeners.watcher.calls("event")[1].text, "<Event System=\"1\"><Two/></Event>");
        // After the throws the connection still answers and stays connected.
        EXPECT_EQ(numberOf(connector->sendXml(request(1), PATIENCE)), "1");
        EXPECT_TRUE(connector->isConnected());
        connector->disconnect();
        // The listeners are locals of this round, so they are removed before they go out of scope
        // at the end of it.
        connector->removeListener(vorn::StaticPointer<vorn::ConnectorListener>(&listeners.before));
        connector->removeListener(vorn::StaticPointer<vorn::ConnectorListener>(&listeners.watcher));
        connector->removeListener(vorn::StaticPointer<vorn::ConnectorListener>(&listeners.after));
        // A throw from a listener is not reported to the others as a communication failure.
        EXPECT_EQ(listeners.watcher.count("failure"), 0u);
    }
}

TEST_F(TcpConnectorTest, DisconnectFromAListenerReturnsAndTheNextConnectWorks) {
    for (const char* kind : {"event", "disconnect"}) {
        SCOPED_TRACE(kind);
        Recorder watcher;
        connector->addListener(vorn::StaticPointer<vorn::ConnectorListener>(&watcher));
        // The recorder tells of a call before it runs the action: the test waits for the action's end.
        std::promise<void> acted;
        std::future<void> actionDone = acted.get_future();
        // For "event", disconnect is called on the thread that delivers events. For "disconnect",
        // it is called inside the end report, after the peer has closed.
        watcher.onCall(kind, [&](const Recorder::Call&) {
            connector->disconnect();
            acted.set_value();
        });
        // The connection this round will make, counted from those the fake has seen in earlier
        // rounds.
        const std::size_t connection = fake.getConnectionCount() + 1;
        connector->connect();
        ASSERT_TRUE(fake.awaitConnections(connection));
        if (std::string(kind) == "event") {
            fake.send(FakeZelServer::event("<Stop/>"));
        } else {
            fake.close();
        }
        ASSERT_TRUE(watcher.await("disconnect"));
        ASSERT_EQ(std::future_status::ready, actionDone.wait_for(std::chrono::seconds(60)));
        ASSERT_TRUE(fake.awaitEnds(connection));
        EXPECT_FALSE(connector->isConnected());
        connector->removeListener(vorn::StaticPointer<vorn::ConnectorListener>(&watcher));

        connector->connect();
        EXPECT_EQ(numberOf(connector->sendXml(request(1), PATIENCE)), "1");
        connector->disconnect();
        // The disconnect called inside the listener added no second end report; the later round
        // happens after the watcher was removed.
        EXPECT_EQ(watcher.count("disconnect"), 1u);
    }
}

TEST_F(TcpConnectorTest, AfterThePeerClosedRequestsFailAtOnce) {
    connector->connect();
    ASSERT_TRUE(fake.awaitConnections(1));
    fake.close();
    ASSERT_TRUE(recorder.await("disconnect"));
    // After the peer closes, isConnected stays true until disconnect is called, while isClosed
    // already tells that requests cannot be answered.
    EXPECT_TRUE(connector->isConnected());
    EXPECT_TRUE(connector->isClosed());
    EXPECT_EQ(failureOf([&] { connector->sendXml(request(1), PATIENCE); }), CLOSED_TEXT);
    EXPECT_EQ(failureOf([&] { connector->sendXml(request(2), PATIENCE); }), CLOSED_TEXT);
    connector->disconnect();
    EXPECT_FALSE(connector->isConnected());
    // The disconnect after the peer's close adds no second end report.
    EXPECT_EQ(recorder.count("disconnect"), 1u);
}

TEST_F(TcpConnectorTest, RequestThatWaitsWhenThePeerClosesFailsAtOnce) {
    // The fake never answers, so only the close can end the request's wait.
    fake.setScript([](const std::string&) { return std::vector<FakeZelServer::Reply>{}; });
    connector->connect();
    std::thread closer([&] {
        EXPECT_TRUE(fake.awaitLines(1));
        fake.close();
    });
    // The request must fail as soon as the peer closes, not after PATIENCE.
    EXPECT_EQ(failureOf([&] { connector->sendXml(request(1), PATIENCE); }), CLOSED_TEXT);
    closer.join();
    ASSERT_TRUE(recorder.await("disconnect"));
}

// A request's caller reads the connection until its answer has come, the reader thread before and after:
// the events before the answer, behind it in the same segment and after it reach the listeners in the
// order sent.
TEST_F(TcpConnectorTest, EventsAroundAnAnswerKeepTheirOrder) {
    // Each answer arrives framed by a Before event ahead of it and a Behind event after it in the
    // same write.
    fake.setScript([](const std::string& line) {
        const int number = numberOfLine(line);
        return std::vector<FakeZelServer::Reply>{
            {FakeZelServer::event("<Before>" + std::to_string(number) + "</Before>") + numbered(number) +
             FakeZelServer::event("<Behind>" + std::to_string(number) + "</Behind>")}};
    });
    connector->connect();
    std::vector<std::string> expected;
    for (int number = 1; number <= 3; ++number) {
        EXPECT_EQ(numberOf(connector->sendXml(request(number), PATIENCE)), std::to_string(number));
        // After events are sent once sendXml has returned, so they reach the listeners through the
        // reader thread.
        ASSERT_TRUE(fake.send(FakeZelServer::event("<After>" + std::to_string(number) + "</After>")));
        for (const char* kind : {"Before", "Behind", "After"}) {
            const std::string n = std::to_string(number);
            expected.push_back(std::string("<Event System=\"1\"><") + kind + ">" + n + "</" + kind +
                               "></Event>");
        }
    }
    ASSERT_TRUE(recorder.await("event", expected.size()));
    std::vector<std::string> delivered;
    for (const Recorder::Call& call : recorder.calls("event"))
        delivered.push_back(call.text);
    EXPECT_EQ(delivered, expected);
}

// The lines come in pieces a few milliseconds apart, cut inside each line, while the caller waits.
TEST_F(TcpConnectorTest, LinesCutIntoPiecesReachTheCallerWhole) {
    // The bytes are cut into 9-byte pieces, and the delay grows by 2 ms with each piece, so lines
    // arrive cut at arbitrary places.
    fake.setScript([](const std::string& line) {
        const std::string bytes = FakeZelServer::event("<Power>1</Power>") + numbered(numberOfLine(line));
        std::vector<FakeZelServer::Reply> pieces;
        for (std::size_t at = 0; at < bytes.size(); at += 9)
            pieces.push_back({bytes.substr(at, 9), milliseconds(2 * static_cast<int>(pieces.size()))});
        return pieces;
    });
    connector->connect();
    EXPECT_EQ(numberOf(connector->sendXml(request(7), PATIENCE)), "7");
    EXPECT_EQ(numberOf(connector->sendXml(request(8), PATIENCE)), "8");
    ASSERT_TRUE(recorder.await("event", 2));
    EXPECT_EQ(recorder.calls("event")[0].text, "<Event System=\"1\"><Power>1</Power></Event>");
    EXPECT_EQ(recorder.count("failure"), 0u);
}

// The connection fails or ends while a request waits, the caller reading: the request fails as on a
// closed connection, the listeners hear of the failure and the end once, as when the reader thread
// reads it, and the next request fails at once.
TEST_F(TcpConnectorTest, ConnectionThatFailsOrEndsWhileARequestWaits) {
    struct Case {
        const char* name;
        // Sent once the request is there; empty: the peer closes instead.
        std::string bytes;
        // Empty: no failure, only the end.
        std::string failure;
    };
    const Case cases[] = {
        {"the peer closes", "", ""},
        {"empty line", "\r\n", "Communicationerror: Xml-error"},
        {"event, then a line that does not parse",
         FakeZelServer::event("<Power>1</Power>") + "<Response>\r\n", "Communicationerror: Xml-error"},
        {"2 MiB without line feed", std::string(2 * 1024 * 1024, 'x'), "Communicationerror: line too long"},
    };
    // No answers, so each case's request waits until the peer fails or closes the connection.
    fake.setScript([](const std::string&) { return std::vector<FakeZelServer::Reply>{}; });
    std::size_t connection = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++connection;
        Recorder watcher;
        vorn::Pointer<vorn::TcpConnector> failing = connectWatched(watcher);
        // The peer waits until this round's request has reached the fake, so the failure comes
        // while the request waits.
        std::thread peer([&] {
            EXPECT_TRUE(fake.awaitLines(connection));
            if (c.bytes.empty())
                fake.close();
            else
                EXPECT_TRUE(fake.send(c.bytes));
        });
        // Whatever the cause, the waiting request fails with the same text as on a closed
        // connection.
        EXPECT_EQ(failureOf([&] { failing->sendXml(request(1), PATIENCE); }), CLOSED_TEXT);
        peer.join();
        ASSERT_TRUE(watcher.await("disconnect"));
        EXPECT_EQ(failureOf([&] { failing->sendXml(request(2), PATIENCE); }), CLOSED_TEXT);
        // Nothing more comes: the connector's threads have ended once it is gone.
        failing.setNull();
        // The expected reports for this case: connect, an event only where the bytes hold one, a
        // failure where one is expected, then the end.
        std::vector<std::string> heard{"connect"};
        if (c.bytes.find("<Event") != std::string::npos) heard.push_back("event");
        if (!c.failure.empty()) heard.push_back("failure");
        heard.push_back("disconnect");
        EXPECT_EQ(watcher.kinds(), heard);
        if (!c.failure.empty()) {
            EXPECT_EQ(watcher.calls("failure")[0].text.compare(0, c.failure.size(), c.failure), 0)
                << watcher.calls("failure")[0].text;
        }
        ASSERT_TRUE(fake.awaitEnds(connection));
    }
}

TEST_F(TcpConnectorTest, RefusedConnectStartsNothing) {
    uint32_t unused;
    {
        // The fake is destroyed at the end of the block, leaving a port that nothing listens on.
        FakeZelServer other;
        unused = other.getPort();
    }
    // Cut to 16 bits, the second would reach the fake.
    for (uint32_t port : {unused, 65536 + fake.getPort()}) {
        SCOPED_TRACE(port);
        vorn::TcpConnector refused("127.0.0.1", port);
        Recorder watcher;
        refused.addListener(vorn::StaticPointer<vorn::ConnectorListener>(&watcher));
        // A failed connect throws, reports nothing and leaves no connection; the fake must see no
        // connection at all.
        EXPECT_THROW(refused.connect(), vorn::NetException);
        EXPECT_FALSE(refused.isConnected());
        EXPECT_TRUE(watcher.kinds().empty());
    }
    EXPECT_EQ(fake.getConnectionCount(), 0u);
}

// A listener that never accepts answers no more connects once its queue is full: the system drops
// their requests, as a host that has gone away would.
TEST_F(TcpConnectorTest, ConnectGivesUpWhenThePeerDoesNotAnswer) {
    vorn::ServerSocket silent;
    // A short queue, so that filling it takes a few connects rather than thousands.
    silent.setBacklog(1); // a short queue, so that filling it takes a few connects, not thousands
    uint32_t port = 0;
    for (int attempt = 0; port == 0 && attempt < 1000; ++attempt) {
        try {
            // std::rand is never seeded here, so every run tries the same ports, from 20000 to
            // 59999; a port in use makes bind throw, and the next one is tried.
            uint32_t candidate = 20000 + static_cast<uint32_t>(std::rand()) % 40000;
            silent.bind(candidate, vorn::IpAddress("127.0.0.1"));
            port = candidate;
        } catch (const vorn::NetException&) {
        }
    }
    ASSERT_NE(port, 0u);
    // Connections that wait in the queue keep their place after their client has closed them.
    bool full = false;
    // Each connect may wait 200 ms. The first one that fails shows the queue is full.
    for (int filled = 0; !full && filled < 20000; ++filled) {
        vorn::Socket queued;
        try {
            queued.connect(vorn::IpAddress("127.0.0.1"), port, 200);
        } catch (const vorn::NetException&) {
            full = true;
        }
    }
    if (!full) GTEST_SKIP() << "the system's listen queue takes more than 20000 connections";

    vorn::TcpConnector unanswered("127.0.0.1", port);
    Recorder watcher;
    unanswered.addListener(vorn::StaticPointer<vorn::ConnectorListener>(&watcher));
    // The connect must wait at least CONNECT_TIMEOUT, less 100 ms of slack, before failing with a
    // communication error.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] { unanswered.connect(); }).rfind("Communicationerror: ", 0), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              milliseconds(vorn::TcpConnector::CONNECT_TIMEOUT - 100));
    EXPECT_FALSE(unanswered.isConnected());
    EXPECT_TRUE(watcher.kinds().empty());
}

TEST_F(TcpConnectorTest, HostNameIsResolvedAndKeptAsGiven) {
    // "localhost" must be resolved to connect, yet the location keeps the name as given.
    vorn::TcpConnector named("localhost", fake.getPort());
    named.connect();
    EXPECT_TRUE(named.isConnected());
    EXPECT_EQ(named.getLocation(), "localhost");
    EXPECT_EQ(numberOf(named.sendXml(request(3), PATIENCE)), "3");
}

// Runs the body on a library thread of its own and waits for it.
void onLibraryThread(std::function<void()> body) {
    // Wraps the function as a vorn::Runnable, because vorn::Thread runs only Runnables.
    struct Body : vorn::Runnable {
        std::function<void()> body;
        void run() override { body(); }
    };
    vorn::Pointer<Body> runnable = vorn::DynamicPointer<Body>(new Body);
    runnable->body = std::move(body);
    vorn::Thread thread{vorn::Pointer<vorn::Runnable>(runnable)};
    thread.start();
    thread.join();
}

// A thread being stopped by an interrupt may still close or drop its connector: the connection ends
// whole before the call returns, and the interrupt stays for the thread's own end.
TEST_F(TcpConnectorTest, InterruptedThreadClosesTheConnectionWhole) {
    // The destructor round comes last, since it leaves the fixture without a connector.
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destructor" : "disconnect");
        const std::size_t ends = recorder.count("disconnect");
        connector->connect();
        ASSERT_TRUE(fake.awaitConnections(ends + 1));
        std::string outcome;
        std::size_t heard = 0;
        bool stillInterrupted = false;
        onLibraryThread([&] {
            // The thread interrupts itself before ending the connection, as a thread being stopped
            // would be.
            vorn::Thread::currentThread().interrupt();
            try {
                if (destroy) {
                    connector.setNull();
                } else {
                    connector->disconnect();
                }
                outcome = "returned";
            } catch (const vorn::Exception& e) {
                outcome = e.getMessage();
            }
            heard = recorder.count("disconnect");
            stillInterrupted = vorn::Thread::isCurrentInterrupted();
        });
        EXPECT_EQ(outcome, "returned");
        // The end report has come before the call returned, and the interrupt flag is still set
        // afterwards.
        EXPECT_EQ(heard, ends + 1);
        EXPECT_TRUE(stillInterrupted);
        ASSERT_TRUE(fake.awaitEnds(ends + 1));
    }
}

// A line that the peer has half sent when this side closes is no fault of the peer's.
TEST_F(TcpConnectorTest, DisconnectWhileALineIsHalfReadReportsNoFailure) {
    connector->connect();
    ASSERT_TRUE(fake.awaitConnections(1));
    // One whole event followed by the start of a second that never ends.
    fake.send(FakeZelServer::event("<A/>") + "<Event System=\"1\"><Po");
    ASSERT_TRUE(recorder.await("event"));
    connector->disconnect();
    // The half-read line is dropped on disconnect without a failure report.
    EXPECT_EQ(recorder.kinds(), (std::vector<std::string>{"connect", "event", "disconnect"}));
}

// connect() and disconnect() racing on two threads: each connection ends whole, with one end report,
// before the connector is gone; none of its threads is left to run on.
TEST_F(TcpConnectorTest, ConnectAndDisconnectOnTwoThreadsAtOnce) {
    std::atomic<bool> done{false};
    // Disconnects run without pause while the main thread connects 300 times.
    std::thread closer([&] {
        while (!done) {
            connector->disconnect();
        }
    });
    for (int round = 0; round < 300; ++round) {
        connector->connect();
    }
    done = true;
    closer.join();
    // Dropping the connector ends any connection still open, so every one of the 300 connects is
    // matched by exactly one end report.
    connector.setNull();
    EXPECT_EQ(recorder.count("connect"), 300u);
    EXPECT_EQ(recorder.count("disconnect"), 300u);
}

// A peer that ends each connection at once, by a close or by a line that does not parse: the
// listeners hear of a connection before they hear of its end.
TEST_F(TcpConnectorTest, ConnectionThatEndsAtOnceIsAnnouncedFirst) {
    // An empty farewell closes at once; "garbage\n" is a line that does not parse.
    for (const std::string farewell : {"", "garbage\n"}) {
        SCOPED_TRACE(farewell);
        const int rounds = 100;
        vorn::ServerSocket brusque;
        uint32_t port = 0;
        for (int attempt = 0; port == 0 && attempt < 1000; ++attempt) {
            try {
                // Ports 20000 to 31999, tried in rand's sequence until one binds.
                uint32_t candidate = 20000 + static_cast<uint32_t>(std::rand()) % 12000;
                brusque.bind(candidate, vorn::IpAddress("127.0.0.1"));
                port = candidate;
            } catch (const vorn::NetException&) {
            }
        }
        ASSERT_NE(port, 0u);
        std::thread peer([&] {
            try {
                for (int round = 0; round < rounds; ++round) {
                    vorn::Pointer<vorn::Socket> accepted = brusque.accept();
                    // The farewell is written, then the accepted connection is closed at once.
                    accepted->getOutputStream() << farewell << std::flush;
                    accepted->disconnect();
                }
            } catch (const vorn::Exception&) {
                // The listening socket was closed: the test ended early.
            }
        });
        for (int round = 0; round < rounds; ++round) {
            Recorder watcher;
            vorn::TcpConnector brief("127.0.0.1", port);
            brief.addListener(vorn::StaticPointer<vorn::ConnectorListener>(&watcher));
            brief.connect();
            // On a missing end report the rounds stop, and closing the listening socket below ends
            // the peer's wait in accept.
            if (!watcher.await("disconnect")) {
                ADD_FAILURE() << "no end reported in round " << round;
                break;
            }
            // The connection was announced before its end, even though it ended at once.
            EXPECT_EQ(watcher.kinds().front(), "connect") << "round " << round;
        }
        brusque.close();
        peer.join();
    }
}

// A listener that reconnects from an event goes on with its work on the new connection.
TEST_F(TcpConnectorTest, ListenerThatReconnectsFromAnEventMaySendRightAway) {
    std::mutex mutex;
    std::condition_variable done;
    std::string answer;
    // connect is called on the thread that delivers events of the connection it ends. The request
    // must then be answered on the new connection.
    recorder.onCall("event", [&](const Recorder::Call&) {
        std::string outcome;
        try {
            connector->connect();
            outcome = numberOf(connector->sendXml(request(1), PATIENCE));
        } catch (const vorn::Exception& e) {
            outcome = e.getMessage();
        }
        std::lock_guard<std::mutex> lock(mutex);
        answer = outcome;
        done.notify_all();
    });
    connector->connect();
    ASSERT_TRUE(fake.awaitConnections(1));
    fake.send(FakeZelServer::event("<Restart/>"));
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return !answer.empty(); }));
    EXPECT_EQ(answer, "1");
}

} // namespace

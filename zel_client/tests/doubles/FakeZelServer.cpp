/*
 * Runs a loopback TCP server for tests. The constructor binds a random port and starts an accept
 * thread. That thread serves each connection inline, so the next accept waits until it ends, or on
 * a thread of its own once serveConcurrently() was called. Serving reads lines, logs them with the
 * connection's number under the shared mutex, runs the script and queues the replies with their
 * due times for that connection's writer thread. The mutex and the condition variable changed
 * guard the log and the counters that the await methods watch, while each Connection has its own
 * locks for its reply queue and its socket writes.
 */
#include "zel_client/tests/doubles/FakeZelServer.h"

#include <deque>
#include <ios>
#include <istream>
#include <random>
#include <utility>

#include "vorn/core/Exception.h"
#include "vorn/core/Pointer.h"
#include "vorn/net/IpAddress.h"
#include "vorn/net/Socket.h"

namespace {
using Clock = std::chrono::steady_clock;
}

// The state of one accepted socket, shared by its serving thread, its writer thread and send(). It
// is held by shared_ptr, so send() and close() keep it alive after serve() has dropped it as
// current.
struct FakeZelServer::Connection {
    explicit Connection(vorn::Pointer<vorn::Socket> accepted, std::size_t index)
        : socket(accepted), number(index) {}

    // A failed send only marks the stream: the client may be gone, which some tests want.
    void write(const std::string& bytes) {
        // writeLock keeps writes from send() and from the writer thread whole, and orders them
        // against serve() setting released before it disconnects.
        std::lock_guard<std::mutex> lock(writeLock);
        // Once serve() has marked the connection released and disconnected the socket, later
        // writes are dropped.
        if (released) return;
        socket->getOutputStream() << bytes << std::flush;
    }

    vorn::Pointer<vorn::Socket> socket;
    // Counted from 1 in order of acceptance; getLines(connection) filters on it.
    const std::size_t number;
    std::mutex writeLock;
    bool released = false;

    // Replies with the time they are due, in the order of their requests.
    std::mutex queueLock;
    std::condition_variable queued;
    std::deque<std::pair<Clock::time_point, std::string>> pending;
    // Set by serve() when its read loop ends; the writer then returns and any reply still pending
    // is dropped.
    bool ending = false;
    std::thread writer;
};

// Gives the static constexpr member a namespace-scope definition, which language versions before
// C++17 need when the member is odr-used, as when a default argument copies it.
constexpr std::chrono::milliseconds FakeZelServer::defaultPatience;

FakeZelServer::FakeZelServer(Script answers) : script(std::move(answers)) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<uint32_t> ports(20000, 59999);
    // Tries random ports in 20000..59999 until a bind succeeds; after 1001 failed attempts
    // (attempt 0 through 1000) the last NetException propagates out of the constructor.
    for (int attempt = 0;; ++attempt) {
        uint32_t candidate = ports(random);
        try {
            server.bind(candidate, vorn::IpAddress("127.0.0.1"));
            port = candidate;
            break;
        } catch (const vorn::NetException&) {
            if (attempt == 1000) throw;
        }
    }
    // Started last, once the port is bound and set.
    acceptor = std::thread([this] { acceptLoop(); });
}

FakeZelServer::~FakeZelServer() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set before the listening socket closes, so a socket that accept still returns afterwards
        // is not served.
        stopping = true;
    }
    server.close();
    // Ends the current connection and waits for it, so a serve() running inline on the acceptor
    // thread returns and the join below can finish.
    close();
    acceptor.join();
    // Copied under the lock because serve() erases from open as connections end; shutting each
    // down wakes its read so its serving thread finishes before the join.
    std::vector<std::shared_ptr<Connection>> others;
    {
        std::lock_guard<std::mutex> lock(mutex);
        others = open;
    }
    for (const std::shared_ptr<Connection>& connection : others)
        connection->socket->shutdown();
    // servers is only appended on the acceptor thread, which has already been joined here.
    for (std::thread& thread : servers)
        thread.join();
}

void FakeZelServer::serveConcurrently() {
    std::lock_guard<std::mutex> lock(mutex);
    concurrent = true;
}

void FakeZelServer::setScript(Script replacement) {
    std::lock_guard<std::mutex> lock(mutex);
    script = std::move(replacement);
}

// The connection is taken under the lock but written outside it, so a slow socket does not hold up
// logging or the await methods.
bool FakeZelServer::send(const std::string& bytes) {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard<std::mutex> lock(mutex);
        connection = current;
    }
    if (!connection) return false;
    connection->write(bytes);
    return true;
}

void FakeZelServer::close() {
    std::shared_ptr<Connection> connection;
    std::size_t endsBefore;
    {
        std::lock_guard<std::mutex> lock(mutex);
        connection = current;
        // ends is read together with current, so the wait below looks for the next end: with ends
        // at 3 here, close() returns once it reaches 4.
        endsBefore = ends;
    }
    if (!connection) return;
    // Wakes the serving thread's read; it then ends the connection as after a close by the client.
    connection->socket->shutdown();
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return ends > endsBefore; });
}

void FakeZelServer::acceptLoop() {
    for (;;) {
        vorn::Pointer<vorn::Socket> socket;
        try {
            socket = server.accept();
        } catch (const vorn::Exception&) {
            return;
        }
        std::shared_ptr<Connection> connection;
        bool together;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) return;
            // ++connections numbers the connection from 1 and is the counter that awaitConnections
            // watches.
            connection = std::make_shared<Connection>(socket, ++connections);
            current = connection;
            // concurrent is read once per accepted socket, so serveConcurrently() only affects
            // connections accepted after it.
            together = concurrent;
            if (together) open.push_back(connection);
        }
        changed.notify_all();
        if (together) {
            servers.emplace_back([this, connection] { serve(connection); });
        } else {
            // Served on this thread: no further connection is accepted until this one ends.
            serve(connection);
        }
    }
}

void FakeZelServer::serve(const std::shared_ptr<Connection>& connection) {
    // The writer starts before the first read, so replies can go out while the next line is
    // awaited.
    connection->writer = std::thread([this, connection] { writeLoop(connection); });
    std::istream& in = connection->socket->getInputStream();
    std::string line;
    try {
        // A last line without line feed counts as well.
        while (std::getline(in, line)) {
            Script answer;
            {
                std::lock_guard<std::mutex> lock(mutex);
                lines.push_back(line);
                lineConnection.push_back(connection->number);
                // The script is copied under the lock and run outside it, so setScript() may
                // replace it meanwhile and a slow script blocks no other thread.
                answer = script;
            }
            changed.notify_all();
            // Delays count from this moment, taken once per line. A 200 ms reply queued after a
            // 500 ms one is due earlier but still waits behind it.
            const Clock::time_point received = Clock::now();
            if (!answer) continue;
            std::vector<Reply> scripted = answer(line);
            // All replies of one line are queued in a single step under queueLock, so they stay
            // ahead of the next line's.
            std::lock_guard<std::mutex> lock(connection->queueLock);
            for (Reply& reply : scripted)
                connection->pending.emplace_back(received + reply.delay, reply.text);
            connection->queued.notify_all();
        }
    } catch (const std::ios_base::failure&) {
        // A broken connection ends like a closed one.
    }
    {
        // ending is set under queueLock so the writer's wait predicate sees it and returns without
        // sending what is still pending.
        std::lock_guard<std::mutex> lock(connection->queueLock);
        connection->ending = true;
        connection->queued.notify_all();
    }
    // Joined before the socket is released, so no queued reply is written after disconnect.
    connection->writer.join();
    {
        std::lock_guard<std::mutex> lock(connection->writeLock);
        connection->released = true;
        try {
            connection->socket->disconnect();
        } catch (const std::ios_base::failure&) {
            connection->socket->disconnect();
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Cleared only if it still is this connection, since a later accepted connection may have
        // become current.
        if (current == connection) current.reset();
        for (auto it = open.begin(); it != open.end(); ++it) {
            if (*it == connection) {
                open.erase(it);
                break;
            }
        }
        // ends is counted last, so close() and awaitEnds() return only after the connection is
        // fully taken down.
        ++ends;
    }
    changed.notify_all();
}

void FakeZelServer::writeLoop(const std::shared_ptr<Connection>& connection) {
    std::unique_lock<std::mutex> lock(connection->queueLock);
    for (;;) {
        // Sleeps until a reply is queued or the connection ends.
        connection->queued.wait(lock, [&] { return connection->ending || !connection->pending.empty(); });
        if (connection->ending) return;
        const Clock::time_point due = connection->pending.front().first;
        // Only the front reply is waited for: a later reply that is already due stays behind it,
        // which keeps replies in request order.
        if (Clock::now() < due) {
            // Also wakes when ending is set; after the time-out the loop checks the front again,
            // which is now due.
            connection->queued.wait_until(lock, due, [&] { return connection->ending; });
            continue;
        }
        std::string text = std::move(connection->pending.front().second);
        connection->pending.pop_front();
        // queueLock is released during the write, so serve() can keep queueing; replies is counted
        // under the main mutex once the write is done.
        lock.unlock();
        connection->write(text);
        {
            std::lock_guard<std::mutex> counting(mutex);
            ++replies;
        }
        changed.notify_all();
        lock.lock();
    }
}

// value refers to a counter guarded by mutex; the predicate re-reads it on each notification of
// changed, and the last result is returned at the time-out.
bool FakeZelServer::awaitCount(const std::size_t& value, std::size_t count,
                               std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, patience, [&] { return value >= count; });
}

bool FakeZelServer::awaitConnections(std::size_t count, std::chrono::milliseconds patience) {
    return awaitCount(connections, count, patience);
}

bool FakeZelServer::awaitEnds(std::size_t count, std::chrono::milliseconds patience) {
    return awaitCount(ends, count, patience);
}

bool FakeZelServer::awaitLines(std::size_t count, std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, patience, [&] { return lines.size() >= count; });
}

bool FakeZelServer::awaitReplies(std::size_t count, std::chrono::milliseconds patience) {
    return awaitCount(replies, count, patience);
}

std::vector<std::string> FakeZelServer::getLines() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
}

// lines and lineConnection are appended together under the lock, so index i of each describes the
// same line.
std::vector<std::string> FakeZelServer::getLines(std::size_t connection) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> found;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lineConnection[i] == connection) found.push_back(lines[i]);
    return found;
}

std::size_t FakeZelServer::getConnectionCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return connections;
}

std::size_t FakeZelServer::getLiveConnectionCount() {
    std::lock_guard<std::mutex> lock(mutex);
    // A connection is counted in connections before its end is counted in ends, so the difference
    // cannot go below zero.
    return connections - ends;
}

std::size_t FakeZelServer::getReplyCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return replies;
}

// System is 0 here; answer() gives the same form for another system number.
std::string FakeZelServer::response(const std::string& content) {
    return "<Response Errors=\"0\" System=\"0\">" + content + "</Response>\r\n";
}

std::string FakeZelServer::event(const std::string& content) {
    return "<Event System=\"1\">" + content + "</Event>\r\n";
}

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vorn/ServerSocket.h"

// A scripted stand-in for ZelService on the loopback address, for the tests of the client library and
// of the programs that use it. It takes one connection after the other, logs every line it receives
// byte for byte (a carriage return stays, the line feed goes), answers each line as the script says,
// in order, and sends whatever a test gives it at any moment.
class FakeZelServer {
public:
    // Text sent as it is (a line needs its own "\r\n"), delay after the request line was received.
    // Replies go out in the order of their requests: one that waits holds back those behind it, as the
    // service's answers do.
    struct Reply {
        std::string text;
        std::chrono::milliseconds delay{0};
    };
    // The replies to one received line (without its line feed); none at all is allowed.
    using Script = std::function<std::vector<Reply>(const std::string& line)>;

    // Listens at once; without a script it answers nothing.
    explicit FakeZelServer(Script script = Script());
    // Ends the connection and stops listening.
    ~FakeZelServer();

    FakeZelServer(const FakeZelServer&) = delete;
    FakeZelServer& operator=(const FakeZelServer&) = delete;

    uint32_t getPort() const { return port; }
    void setScript(Script script);

    // Writes the bytes to the current connection now, beside any reply that waits; false without one.
    bool send(const std::string& bytes);
    // Ends the current connection from this side and waits until it is over; replies that wait are
    // dropped. Nothing when there is none.
    void close();

    // Waits until count connections have been taken (in all); false after the time-out.
    bool awaitConnections(std::size_t count, std::chrono::milliseconds patience = defaultPatience);
    // Waits until count connections have ended (closed by the client or by close()).
    bool awaitEnds(std::size_t count, std::chrono::milliseconds patience = defaultPatience);
    // Waits until count lines have been received (in all).
    bool awaitLines(std::size_t count, std::chrono::milliseconds patience = defaultPatience);
    // Waits until count replies have been written (in all).
    bool awaitReplies(std::size_t count, std::chrono::milliseconds patience = defaultPatience);

    // The lines received so far, over all connections, in order.
    std::vector<std::string> getLines();
    // Those of one connection, counted from 1.
    std::vector<std::string> getLines(std::size_t connection);
    std::size_t getConnectionCount();
    std::size_t getReplyCount();

    // A ZEL answer line: "<Response Errors=\"0\" System=\"0\">" + content + "</Response>\r\n".
    static std::string response(const std::string& content);
    // A ZEL event line of system 1.
    static std::string event(const std::string& content);

    static constexpr std::chrono::milliseconds defaultPatience{60000};

private:
    struct Connection;

    void acceptLoop();
    void serve(const std::shared_ptr<Connection>& connection);
    void writeLoop(const std::shared_ptr<Connection>& connection);
    bool awaitCount(const std::size_t& value, std::size_t count, std::chrono::milliseconds patience);

    vorn::ServerSocket server;
    uint32_t port = 0;

    std::mutex mutex;
    std::condition_variable changed;
    Script script;
    std::vector<std::string> lines;
    std::vector<std::size_t> lineConnection;
    std::size_t connections = 0;
    std::size_t ends = 0;
    std::size_t replies = 0;
    std::shared_ptr<Connection> current;
    bool stopping = false;

    std::thread acceptor;
};

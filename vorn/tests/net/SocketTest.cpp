#include "SocketTestSupport.h"

#include "vorn/net/Net.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace sockettest;
using vorn::DynamicPointer;
using vorn::NetException;
using vorn::Pointer;
using vorn::ServerSocket;
using vorn::Socket;

class SocketTest : public ::testing::Test {
protected:
    void SetUp() override { vorn::Net::init(); }
    void TearDown() override { vorn::Net::clean(); }
};

TEST_F(SocketTest, ConnectWhereNobodyListensFailsAndStaysUnconnected) {
    uint32_t port = unusedPort();
    Socket socket;
    EXPECT_THROW(socket.connect(loopback(), port), NetException);
    EXPECT_FALSE(socket.isConnected());
    EXPECT_THROW(Socket(loopback(), port), NetException);
}

// The form with a time-out waits for the answer without blocking, then works as the plain one.
TEST_F(SocketTest, ConnectWithATimeOutConnectsOrFailsAsWithout) {
    ServerSocket server;
    uint32_t port = listenOnFreePort(server);
    Socket client;
    client.connect(loopback(), port, 5000);
    ASSERT_TRUE(client.isConnected());
    Pointer<Socket> accepted = server.accept();
    client.getOutputStream() << "request\r\n" << std::flush;
    std::string line;
    ASSERT_TRUE(std::getline(accepted->getInputStream(), line));
    EXPECT_EQ("request\r", line);

    Socket refused;
    EXPECT_THROW(refused.connect(loopback(), unusedPort(), 5000), NetException);
    EXPECT_FALSE(refused.isConnected());
}

TEST_F(SocketTest, ConnectionCarriesLinesBothWays) {
    Connection c;
    EXPECT_TRUE(c.client->isConnected());
    EXPECT_TRUE(c.accepted->isConnected());
    c.client->getOutputStream() << "request\r\n" << std::flush;
    std::string line;
    ASSERT_TRUE(std::getline(c.accepted->getInputStream(), line));
    EXPECT_EQ("request\r", line);
    c.accepted->getOutputStream() << "response\r\n" << std::flush;
    ASSERT_TRUE(std::getline(c.client->getInputStream(), line));
    EXPECT_EQ("response\r", line);
}

// Cut to 16 bits, 65536 + port would reach port: refused, and what was open stays as it was.
TEST_F(SocketTest, PortAbove65535IsRefusedAndChangesNothing) {
    Connection c;
    const uint32_t beyond = 65536 + c.port;
    auto expectRefused = [](auto call) {
        try {
            call();
            ADD_FAILURE() << "no NetException";
        } catch (const NetException& e) {
            EXPECT_EQ(EINVAL, e.getErrorCode());
        }
    };
    expectRefused([&] { Socket socket(loopback(), beyond); });
    expectRefused([&] { c.client->connect(loopback(), beyond); });
    expectRefused([&] { c.client->connect(loopback(), beyond, 5000); });
    expectRefused([&] { c.server.bind(beyond, loopback()); });
    expectRefused([&] { ServerSocket other(beyond); });
    EXPECT_TRUE(c.client->isConnected());
    c.client->getOutputStream() << "still here\n" << std::flush;
    std::string line;
    ASSERT_TRUE(std::getline(c.accepted->getInputStream(), line));
    EXPECT_EQ("still here", line);
    Socket next(loopback(), c.port);
    EXPECT_TRUE(c.server.accept()->isConnected());
}

TEST_F(SocketTest, ConnectOnConnectedSocketClosesTheOldConnection) {
    Connection first;
    ServerSocket second;
    uint32_t secondPort = listenOnFreePort(second);
    first.client->connect(loopback(), secondPort);
    EXPECT_TRUE(first.client->isConnected());
    std::string line;
    EXPECT_FALSE(std::getline(first.accepted->getInputStream(), line));
    EXPECT_TRUE(first.accepted->getInputStream().eof());
    Pointer<Socket> accepted = second.accept();
    first.client->getOutputStream() << "to the new one\n" << std::flush;
    ASSERT_TRUE(std::getline(accepted->getInputStream(), line));
    EXPECT_EQ("to the new one", line);
}

TEST_F(SocketTest, DisconnectOfUnconnectedSocketDoesNothing) {
    Socket socket;
    socket.disconnect();
    EXPECT_FALSE(socket.isConnected());
    EXPECT_THROW(socket.getSocketReceiveBufferSize(), NetException);
}

TEST_F(SocketTest, DisconnectSendsPendingOutputThenEndsTheStream) {
    Connection c;
    c.client->getOutputStream() << "unflushed";
    c.client->disconnect();
    EXPECT_FALSE(c.client->isConnected());
    std::string line;
    EXPECT_TRUE(std::getline(c.accepted->getInputStream(), line));
    EXPECT_EQ("unflushed", line);
    EXPECT_TRUE(c.accepted->getInputStream().eof());
}

TEST_F(SocketTest, AcceptWithoutSocketFailsAtOnce) {
    ServerSocket server;
    EXPECT_THROW(server.accept(), NetException);
    listenOnFreePort(server);
    server.close();
    EXPECT_THROW(server.accept(), NetException);
}

TEST_F(SocketTest, CloseWakesAThreadBlockedInAccept) {
    ServerSocket server;
    listenOnFreePort(server);
    std::promise<BlockWatcher> waiter;
    std::future<BlockWatcher> watcher = waiter.get_future();
    std::future<bool> threw = std::async(std::launch::async, [&] {
        waiter.set_value(BlockWatcher());
        try {
            server.accept();
        } catch (const NetException&) {
            return true;
        }
        return false;
    });
    ASSERT_TRUE(watcher.get().waitUntilBlockedIn(pollCalls));
    server.close();
    ASSERT_TRUE(finishes(threw));
    EXPECT_TRUE(threw.get());
}

TEST_F(SocketTest, BindTwiceLeavesOnlyTheSecondSocketListening) {
    ServerSocket server;
    uint32_t firstPort = listenOnFreePort(server);
    uint32_t secondPort = listenOnFreePort(server);
    EXPECT_THROW(Socket(loopback(), firstPort), NetException);
    Socket client(loopback(), secondPort);
    EXPECT_TRUE(server.accept()->isConnected());
}

TEST_F(SocketTest, BindToAPortSomeoneListensOnFails) {
    ServerSocket first;
    uint32_t port = listenOnFreePort(first);
    ServerSocket second;
    EXPECT_THROW(second.bind(port), NetException);
    EXPECT_THROW(second.accept(), NetException);
}

TEST_F(SocketTest, RestartBindsAPortWhoseConnectionsLingerInTimeWait) {
    auto server = std::make_unique<ServerSocket>();
    uint32_t port = listenOnFreePort(*server);
    {
        Socket client(loopback(), port);
        Pointer<Socket> accepted = server->accept();
        // The server's side closes first, which leaves its end of the connection waiting.
        accepted->disconnect();
        std::string line;
        EXPECT_FALSE(std::getline(client.getInputStream(), line));
    }
    server.reset();
    ServerSocket restarted;
    EXPECT_NO_THROW(restarted.bind(port, loopback()));
}

} // namespace

/*
 * Tests the iostreams of Socket over a client and accepted socket pair that the Connection member
 * sets up, with Net::init and Net::clean around each test. A thread creates a BlockWatcher and
 * hands it out through a promise. The main thread then waits until that thread is blocked in a
 * receive or send before it sends, disconnects or shuts down. Each async result is checked with
 * finishes before get. The cases cover lines split across receives, byte 0xFF as data, end of
 * stream, unconnected streams and state bits, reset errors and a 10 MB transfer.
 */
#include "SocketTestSupport.h"

#include "vorn/net/Net.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <ios>
#include <string>
#include <thread>

namespace {

using namespace sockettest;
using vorn::NetException;
using vorn::Pointer;
using vorn::Socket;

class SocketStreamTest : public ::testing::Test {
protected:
    void SetUp() override { vorn::Net::init(); }
    void TearDown() override { vorn::Net::clean(); }

    Connection c;
};

TEST_F(SocketStreamTest, LineArrivingInThreePiecesIsReadWhole) {
    std::promise<BlockWatcher> reader;
    std::future<BlockWatcher> readerWatch = reader.get_future();
    // The watcher is created on the reading thread itself, so the main thread waits on that
    // thread's receives.
    std::future<std::string> line = std::async(std::launch::async, [&] {
        reader.set_value(BlockWatcher());
        std::string text;
        std::getline(c.accepted->getInputStream(), text);
        return text;
    });
    BlockWatcher watcher = readerWatch.get();
    // Each piece is sent only once the reader waits again, so that each arrives in a receive of its own.
    for (const char* piece : {"<req", "uest id=\"1\"", "/>\r\n"}) {
        // Each piece is sent only after the reader blocks again, so the stream must join the line
        // across three receives.
        ASSERT_TRUE(watcher.waitUntilBlockedIn(receiveCalls));
        c.client->getOutputStream() << piece << std::flush;
    }
    ASSERT_TRUE(finishes(line));
    // getline stops at '\n' and keeps the '\r'.
    EXPECT_EQ("<request id=\"1\"/>\r", line.get());
}

TEST_F(SocketStreamTest, ByteFFFirstInAPieceIsData) {
    c.client->getOutputStream() << "\xFF"
                                << "y\n"
                                << std::flush;
    std::istream& in = c.accepted->getInputStream();
    // As a signed char, 0xFF equals EOF's -1; peek must return 255 to show the byte is data.
    EXPECT_EQ(0xFF, in.peek());
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ("\xFFy", line);
    EXPECT_TRUE(in.good());
}

TEST_F(SocketStreamTest, PeerClosingAfterAnUnterminatedLine) {
    c.client->getOutputStream() << "abc" << std::flush;
    c.client->disconnect();
    std::istream& in = c.accepted->getInputStream();
    std::string line;
    // The unterminated "abc" is still returned and sets eof, so the next getline fails.
    EXPECT_TRUE(std::getline(in, line));
    EXPECT_EQ("abc", line);
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(std::getline(in, line));
}

TEST_F(SocketStreamTest, UnconnectedStreamsFailAndInputRecoversOnConnect) {
    Socket socket;
    std::string line;
    EXPECT_FALSE(std::getline(socket.getInputStream(), line));
    EXPECT_TRUE(socket.getInputStream().eof());
    EXPECT_TRUE(socket.getInputStream().fail());
    // Writing while unconnected sets badbit, where reading set eof and fail.
    socket.getOutputStream() << "lost" << std::flush;
    EXPECT_TRUE(socket.getOutputStream().bad());

    socket.connect(loopback(), c.port);
    Pointer<Socket> accepted = c.server.accept();
    EXPECT_TRUE(socket.getInputStream().good());
    // Connecting makes the input good again, but the output stays bad until it is cleared.
    EXPECT_TRUE(socket.getOutputStream().bad());
    socket.getOutputStream().clear();
    socket.getOutputStream() << "sent\n" << std::flush;
    ASSERT_TRUE(std::getline(accepted->getInputStream(), line));
    EXPECT_EQ("sent", line);
}

TEST_F(SocketStreamTest, DisconnectFromAnotherThreadWakesABlockedReader) {
    std::promise<BlockWatcher> reader;
    std::future<BlockWatcher> watcher = reader.get_future();
    std::future<bool> ended = std::async(std::launch::async, [&] {
        reader.set_value(BlockWatcher());
        std::string line;
        std::istream& in = c.client->getInputStream();
        // Either eof or badbit counts as the reader being woken.
        return !std::getline(in, line) && (in.eof() || in.bad());
    });
    ASSERT_TRUE(watcher.get().waitUntilBlockedIn(receiveCalls));
    c.client->disconnect();
    ASSERT_TRUE(finishes(ended));
    EXPECT_TRUE(ended.get());
    EXPECT_FALSE(c.client->isConnected());
}

TEST_F(SocketStreamTest, ShutdownWakesASendBlockedByAPeerThatDoesNotReadAndABlockedReceive) {
    std::promise<BlockWatcher> writer;
    std::future<BlockWatcher> writerWatch = writer.get_future();
    std::future<bool> written = std::async(std::launch::async, [&] {
        writer.set_value(BlockWatcher());
        // Far more than the buffers of both ends hold: the send waits for the peer, which never reads.
        const std::string block(1024 * 1024, 'x');
        std::ostream& out = c.accepted->getOutputStream();
        for (int i = 0; i < 256 && out.good(); ++i)
            out << block << std::flush;
        return out.good();
    });
    std::promise<BlockWatcher> reader;
    std::future<BlockWatcher> readerWatch = reader.get_future();
    std::future<bool> read = std::async(std::launch::async, [&] {
        reader.set_value(BlockWatcher());
        std::string line;
        return static_cast<bool>(std::getline(c.accepted->getInputStream(), line));
    });
    ASSERT_TRUE(writerWatch.get().waitUntilBlockedIn(sendCalls));
    ASSERT_TRUE(readerWatch.get().waitUntilBlockedIn(receiveCalls));

    // shutdown makes both blocked calls fail but leaves the socket connected, and a later
    // disconnect does not throw.
    c.accepted->shutdown();
    ASSERT_TRUE(finishes(written));
    EXPECT_FALSE(written.get());
    ASSERT_TRUE(finishes(read));
    EXPECT_FALSE(read.get());
    EXPECT_TRUE(c.accepted->isConnected());
    EXPECT_NO_THROW(c.accepted->disconnect());
    EXPECT_FALSE(c.accepted->isConnected());
}

TEST_F(SocketStreamTest, WriteToAPeerThatHasGoneSetsBadbit) {
    c.accepted->disconnect();
    std::string line;
    ASSERT_FALSE(std::getline(c.client->getInputStream(), line));
    // The first send after the peer's close is still taken; the peer answers with a reset.
    std::ostream& out = c.client->getOutputStream();
    // Several sends may still succeed before the reset arrives; 1000 attempts bound the loop.
    for (int attempt = 0; attempt < 1000 && out.good(); ++attempt)
        out << "ping\r\n" << std::flush;
    EXPECT_TRUE(out.bad());
    // With badbit set, the insertion does nothing, so no send is attempted.
    out << "pending";
    // Nothing is sent again: a second failing send would leave disconnect with an exception.
    EXPECT_NO_THROW(c.client->disconnect());
    EXPECT_FALSE(c.client->isConnected());
}

TEST_F(SocketStreamTest, ResetReachesAReaderAsTheNetworkErrorText) {
    // A connection still waiting to be accepted is reset when its server closes.
    Socket client(loopback(), c.port);
    c.server.close();

    std::istream& in = client.getInputStream();
    // Enabling exceptions for badbit turns the reset into an ios_base::failure that carries the
    // NetException text.
    in.exceptions(std::ios_base::badbit);
    std::string expected = NetException(static_cast<int32_t>(ECONNRESET)).what();
    std::string line;
    try {
        std::getline(in, line);
        ADD_FAILURE() << "no failure";
    } catch (const std::ios_base::failure& e) {
        EXPECT_EQ(expected, e.what());
        EXPECT_EQ(0u, expected.rfind("Network error.", 0));
        std::string code = "(Errorcode:" + std::to_string(ECONNRESET) + ")";
        // The text ends with "(Errorcode:N)", where N is the value of ECONNRESET.
        EXPECT_EQ(expected.size() - code.size(), expected.rfind(code));
    }
    EXPECT_TRUE(in.bad());
}

TEST_F(SocketStreamTest, TenMegabytesInOneWriteArriveIntactAndInOrder) {
    std::string data(10 * 1024 * 1024, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    std::future<std::string> received = std::async(std::launch::async, [&] {
        std::string text(data.size(), '\0');
        // read blocks until all bytes arrive or the stream fails; gcount then trims text to what
        // came.
        c.accepted->getInputStream().read(&text[0], static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<size_t>(c.accepted->getInputStream().gcount()));
        return text;
    });
    // The reader already runs on another thread, so this large write can drain instead of blocking
    // on full buffers.
    c.client->getOutputStream().write(data.data(), static_cast<std::streamsize>(data.size()));
    c.client->getOutputStream().flush();
    EXPECT_TRUE(c.client->getOutputStream().good());
    ASSERT_TRUE(finishes(received));
    EXPECT_TRUE(received.get() == data);
}

} // namespace

#pragma once

#include "vorn/core/Pointer.h"
#include "vorn/net/IpAddress.h"
#include "vorn/net/SocketInStream.h"
#include "vorn/net/SocketOutStream.h"

#include <cstdint>
#include <mutex>

namespace vorn {

namespace platform {
class ReadyPoll;
class SocketDescriptor;
} // namespace platform

// A TCP connection with a standard input and output stream over it. Made with new, held through a
// Pointer and never copied; the streams get a non-owning pointer to it while it is connected.
//
// disconnect may be called from another thread while a reader waits in the input stream: the
// connection is shut down after the last send, which wakes that reader, and the descriptor closes only
// after the reader's receive has returned.
class Socket {
public:
    // Unconnected.
    Socket();
    // Connects at once; its NetException leaves the constructor.
    Socket(const IpAddress& address, uint32_t port);
    // Adopts a connected descriptor (the one accept returned).
    explicit Socket(uint32_t socket);
    // Disconnects; a failure of the final send is dropped and the connection closed all the same.
    virtual ~Socket();

    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Disconnects first when connected; NetException when the connection cannot be made. A port above
    // 65535 is refused with NetException (EINVAL) before anything changes: cut to 16 bits it would
    // reach another port.
    void connect(const IpAddress& address, uint32_t port);
    // The same, giving up when the peer has not answered within timeoutMs (NetException with the
    // system's time-out error).
    void connect(const IpAddress& address, uint32_t port, uint32_t timeoutMs);
    // Sends pending output, then closes. A failure of that send leaves as std::ios_base::failure with
    // the socket still connected; the next disconnect closes without sending.
    void disconnect();
    // Ends both directions at once without sending what is pending, so that a receive and a send
    // blocked on other threads return (a peer that stopped reading can hold a send for ever). Safe
    // from any thread; the socket stays connected until disconnect.
    void shutdown();
    bool isConnected() const;
    // Sends as much of the bytes as the system takes at once, past the output stream and without
    // waiting for room: the count taken (0 when the send buffer is full), or -1 when the connection
    // failed or is not connected. Bytes pending in the output stream would be overtaken: it is for a
    // writer that flushes the stream before it sends this way.
    int32_t sendWithoutWaiting(const char* data, int32_t length);

    // For a reader that shares the connection with other threads, past the input stream (which it then
    // must not use): one receive of what has arrived, without waiting. The byte count, 0 at the end of
    // the stream (also when not connected), NOTHING_WAITING when nothing has arrived; NetException when
    // the receive fails.
    static constexpr int32_t NOTHING_WAITING = -1;
    int32_t receiveWithoutWaiting(char* buffer, int32_t length);
    // Waits at most timeoutMs (negative: no limit) until input or the end has arrived, or the
    // descriptor wake (an event's) is readable; at once when not connected. It may return early: the
    // caller tests what it waits for.
    void awaitInput(int32_t timeoutMs, int32_t wake);
    // Puts the connection into the poll set one-shot and armed (ReadyPoll::addOneShot), and arms or
    // disarms it there; nothing when not connected. NetException on failure.
    void addOneShot(platform::ReadyPoll& poll, uint64_t tag);
    void arm(platform::ReadyPoll& poll, uint64_t tag, bool armed);

    SocketOutStream& getOutputStream();
    SocketInStream& getInputStream();

    int32_t getSocketReceiveBufferSize();
    int32_t getSocketSendBufferSize();

private:
    friend class SocketInBuffer;
    friend class SocketOutBuffer;

    // The connection's descriptor, null while unconnected; a caller's copy keeps it open.
    Pointer<platform::SocketDescriptor> descriptor() const;
    Pointer<platform::SocketDescriptor> connectedDescriptor() const;
    void adopt(Pointer<platform::SocketDescriptor> connection);
    void bindStreams();

    // Guards the descriptor pointer, which a reader copies while another thread may disconnect.
    mutable std::mutex guard_;
    Pointer<platform::SocketDescriptor> socket_;
    SocketOutStream outputStream_;
    SocketInStream inputStream_;
};

} // namespace vorn

#pragma once

#include <cstddef>
#include <string>

namespace vorn::platform {

// A Unix-domain stream socket. Every operation returns 0 or an errno value. Sends never raise
// SIGPIPE. shutdown wakes a receive blocked in another thread; the descriptor is released only by
// close, which the owner calls once no other thread is inside a call.
class UnixSocket {
public:
    UnixSocket();
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;
    ~UnixSocket();

    bool isOpen() const { return descriptor >= 0; }
    // For waiting on the socket together with other descriptors.
    int getDescriptor() const { return descriptor; }

    // Connects to the socket file at path; ECONNREFUSED when nobody listens there.
    int connect(const std::string& path);
    // Binds to path and listens; EADDRINUSE when the file exists.
    int listen(const std::string& path);
    // Waits for the next client and hands its connection to client.
    int accept(UnixSocket& client);

    // Sends every byte.
    int sendAll(const void* data, size_t length);
    // Receives exactly length bytes; ECONNRESET when the other side closes first.
    int receiveAll(void* buffer, size_t length);
    // Takes what has come, up to length bytes, without waiting: received is how many; EAGAIN when
    // nothing has, ECONNRESET at the end of the stream.
    int receiveAvailable(void* buffer, size_t length, size_t& received);

    // Ends both directions: blocked receives return, later sends fail.
    void shutdown();
    // Ends the sending direction only: the other side reads the end of the stream.
    void shutdownSending();
    void close();

private:
    int descriptor;
};

} // namespace vorn::platform

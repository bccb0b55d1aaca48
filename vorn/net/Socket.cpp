/*
 * A connected TCP socket whose descriptor sits behind a mutex-guarded pointer; each operation
 * copies the pointer first, so a disconnect on another thread cannot close the descriptor under
 * it. The input and output streams are bound to the socket whenever a descriptor is adopted and
 * told before a disconnect drops it. Calls on an unconnected socket return early, return a neutral
 * value or throw EBADF, depending on the call.
 */
#include "vorn/net/Socket.h"

#include "vorn/core/Exception.h"
#include "vorn/platform/ReadyPoll.h"
#include "vorn/platform/SocketDescriptor.h"

#include <cerrno>
#include <cstdint>
#include <ios>

namespace vorn {

Socket::Socket() = default;

Socket::Socket(const IpAddress& address, uint32_t port) {
    connect(address, port);
}

// Takes over an already connected descriptor, as handed out by ServerSocket::accept.
Socket::Socket(uint32_t socket)
    : socket_(DynamicPointer<platform::SocketDescriptor>(
          new platform::SocketDescriptor(static_cast<int32_t>(socket)))) {
    bindStreams();
}

Socket::~Socket() {
    try {
        // disconnect tells the output stream first, which may send pending data and throw; after
        // the catch, the second call closes without sending.
        disconnect();
    } catch (const std::ios_base::failure&) {
        // The final send failed and has been noted, so this one closes without sending.
        disconnect();
    }
}

void Socket::connect(const IpAddress& address, uint32_t port) {
    if (port > UINT16_MAX) throw NetException(static_cast<int32_t>(EINVAL));
    // An existing connection is dropped before a new one is made, so its streams are told before
    // they are bound again.
    if (isConnected()) disconnect();
    adopt(DynamicPointer<platform::SocketDescriptor>(
        new platform::SocketDescriptor(address.getAddress(), static_cast<uint16_t>(port))));
}

void Socket::connect(const IpAddress& address, uint32_t port, uint32_t timeoutMs) {
    if (port > UINT16_MAX) throw NetException(static_cast<int32_t>(EINVAL));
    if (isConnected()) disconnect();
    adopt(DynamicPointer<platform::SocketDescriptor>(
        new platform::SocketDescriptor(address.getAddress(), static_cast<uint16_t>(port), timeoutMs)));
}

// The pointer swap is locked, but the streams are bound outside the lock.
void Socket::adopt(Pointer<platform::SocketDescriptor> connection) {
    {
        std::lock_guard<std::mutex> lock(guard_);
        socket_ = connection;
    }
    bindStreams();
}

void Socket::bindStreams() {
    StaticPointer<Socket> self(this);
    outputStream_.notifyConnected(self);
    inputStream_.notifyConnected(self);
}

void Socket::disconnect() {
    Pointer<platform::SocketDescriptor> connection = descriptor();
    if (connection.isNull()) return;
    // The streams are told while the descriptor is still present, so a final send can still go
    // out.
    inputStream_.notifyDisconnecting();
    outputStream_.notifyDisconnecting();
    // Closing alone would not wake a reader blocked in a receive; shutting down does.
    connection->shutdown();
    std::lock_guard<std::mutex> lock(guard_);
    socket_.setNull();
}

void Socket::shutdown() {
    Pointer<platform::SocketDescriptor> connection = descriptor();
    if (!connection.isNull()) connection->shutdown();
}

bool Socket::isConnected() const {
    return !descriptor().isNull();
}

// Returns -1 without a connection; the error code of the send is discarded.
int32_t Socket::sendWithoutWaiting(const char* data, int32_t length) {
    Pointer<platform::SocketDescriptor> connection = descriptor();
    if (connection.isNull()) return -1;
    int32_t error = 0;
    return connection->sendWithoutWaiting(data, length, error);
}

int32_t Socket::receiveWithoutWaiting(char* buffer, int32_t length) {
    // The copy keeps the descriptor open while a disconnect on another thread lets go of it.
    Pointer<platform::SocketDescriptor> connection = descriptor();
    // Without a connection nothing arrives, so 0 is returned; EAGAIN becomes NOTHING_WAITING, and
    // any other error throws.
    if (connection.isNull()) return 0;
    int32_t error = 0;
    int32_t received = connection->receiveWithoutWaiting(buffer, length, error);
    if (received >= 0) return received;
    if (error == EAGAIN) return NOTHING_WAITING;
    throw NetException(error);
}

// Without a connection there is nothing to wait for, and the call returns at once.
void Socket::awaitInput(int32_t timeoutMs, int32_t wake) {
    Pointer<platform::SocketDescriptor> connection = descriptor();
    if (!connection.isNull()) connection->awaitInput(timeoutMs, wake);
}

void Socket::addOneShot(platform::ReadyPoll& poll, uint64_t tag) {
    Pointer<platform::SocketDescriptor> connection = descriptor();
    if (!connection.isNull()) poll.addOneShot(connection->getDescriptor(), tag);
}

void Socket::arm(platform::ReadyPoll& poll, uint64_t tag, bool armed) {
    Pointer<platform::SocketDescriptor> connection = descriptor();
    if (!connection.isNull()) poll.arm(connection->getDescriptor(), tag, armed);
}

SocketOutStream& Socket::getOutputStream() {
    return outputStream_;
}

SocketInStream& Socket::getInputStream() {
    return inputStream_;
}

int32_t Socket::getSocketReceiveBufferSize() {
    // Throws NetException (EBADF) when not connected.
    return connectedDescriptor()->getReceiveBufferSize();
}

int32_t Socket::getSocketSendBufferSize() {
    return connectedDescriptor()->getSendBufferSize();
}

Pointer<platform::SocketDescriptor> Socket::descriptor() const {
    std::lock_guard<std::mutex> lock(guard_);
    // A copy taken under the lock, so the caller holds a reference of its own.
    return socket_;
}

Pointer<platform::SocketDescriptor> Socket::connectedDescriptor() const {
    Pointer<platform::SocketDescriptor> connection = descriptor();
    // What the query on a closed descriptor would report.
    if (connection.isNull()) throw NetException(static_cast<int32_t>(EBADF));
    return connection;
}

} // namespace vorn

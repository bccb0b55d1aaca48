/*
 * Serves one device backend over a Unix socket: start checks the name, claims the socket path and
 * runs an acceptor thread that waits on the listening socket and the stop event together. Each
 * accepted connection first gets a status frame with id 0 and, when a device session opened, a
 * reader thread of its own that turns request frames into session submits and cancels. The session
 * answers through the connection's send. Readers mark themselves finished and the acceptor joins
 * them on its next wake; stop joins the acceptor before reaping every reader, so no connection is
 * admitted after that last reap.
 */
#include "vorn/device/DeviceServer.h"

#include "vorn/device/DeviceClient.h"
#include "vorn/device/DeviceProtocol.h"
#include "vorn/device/DeviceSession.h"
#include "vorn/platform/DevicePoll.h"
#include "vorn/platform/UnixSocket.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace vorn {

struct DeviceServer::Listener {
    platform::UnixSocket socket;
};

struct DeviceServer::Connection {
    platform::UnixSocket socket;
    std::mutex sendMutex;
    std::unique_ptr<DeviceSession> session;
    std::thread reader;
    std::atomic<bool> finished{false};

    // Session answers and the admit status frame may come from different threads; the lock keeps
    // each frame whole on the stream.
    int send(const DeviceResponse& response) {
        std::string frame = DeviceProtocol::encode(response);
        std::lock_guard<std::mutex> lock(sendMutex);
        return socket.sendAll(frame.data(), frame.size());
    }
};

DeviceServer::DeviceServer(const std::string& deviceName, std::shared_ptr<DeviceBackend> served)
    : name(deviceName), backend(std::move(served)), stopSignal(false, false) {}

DeviceServer::~DeviceServer() {
    stop();
}

void DeviceServer::start() {
    // A second start while serving does nothing.
    if (listener) return;
    std::string device;
    // The checked name keeps the socket path inside the device directory.
    if (!DeviceProtocol::deviceName(name, device)) throw DeviceClient::failure(EINVAL);
    std::string directory = DeviceProtocol::directory();
    std::error_code made;
    std::filesystem::create_directories(directory, made);
    if (made) throw DeviceClient::failure(made.value());
    std::string socketPath = directory + "/" + device;

    std::unique_ptr<Listener> opened(new Listener());
    int error = opened->socket.listen(socketPath);
    if (error == EADDRINUSE) {
        // Nobody answering on a socket file means its server is gone: take the name over. Anything
        // else at that path, or a server that answers, is left alone.
        std::error_code ignored;
        if (std::filesystem::is_socket(socketPath, ignored)) {
            platform::UnixSocket probe;
            // Only a refused connection counts as a dead server; a server that accepts, or any
            // other error, leaves the file in place and listen's EADDRINUSE is thrown.
            if (probe.connect(socketPath) == ECONNREFUSED) {
                std::filesystem::remove(socketPath, ignored);
                error = opened->socket.listen(socketPath);
            }
        }
    }
    if (error != 0) throw DeviceClient::failure(error);
    // Cleared before the acceptor starts, so a notify left from an earlier stop cannot end the new
    // acceptor at once.
    stopSignal.reset();
    path = socketPath;
    listener = std::move(opened);
    acceptor = std::thread(&DeviceServer::acceptClients, this);
}

void DeviceServer::stop() {
    if (!listener) return;
    // The acceptor must be joined before reap(true), or it could admit a connection after the list
    // was emptied.
    stopSignal.notify();
    acceptor.join();
    reap(true);
    listener.reset();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    path.clear();
}

void DeviceServer::acceptClients() {
    for (;;) {
        platform::PollItem items[2];
        items[0].descriptor = listener->socket.getDescriptor();
        items[1].descriptor = stopSignal.getPollDescriptor();
        // A timeout of -1 waits without limit; the stop event is the only way out besides a poll
        // error.
        int error = platform::pollDescriptors(items, 2, -1);
        if (error != 0 || items[1].ready) return;
        // Each wake, including one with no new client, joins the readers that have finished since
        // the last wake.
        reap(false);
        if (!items[0].ready) continue;
        std::unique_ptr<Connection> connection(new Connection());
        // A failed accept drops that one client and keeps the server running.
        if (listener->socket.accept(connection->socket) != 0) continue;
        admit(std::move(connection));
    }
}

void DeviceServer::admit(std::unique_ptr<Connection> connection) {
    // The callback captures the raw pointer; the Connection outlives it because reap joins the
    // reader, which closes the session, before the Connection is destroyed.
    Connection* raw = connection.get();
    raw->session =
        DeviceSession::open(backend, [raw](const DeviceResponse& response) { raw->send(response); });
    DeviceResponse status;
    status.status = raw->session ? 0 : EBUSY;
    // On a failed send or a busy device the function returns, and the unique_ptr's destruction
    // closes the connection.
    if (raw->send(status) != 0 || !raw->session) return;
    raw->reader = std::thread(&DeviceServer::serve, this, raw);
    std::lock_guard<std::mutex> lock(mutex);
    connections.push_back(std::move(connection));
}

void DeviceServer::serve(Connection* connection) {
    for (;;) {
        unsigned char header[4];
        if (connection->socket.receiveAll(header, sizeof header) != 0) break;
        // A length below the 13-byte request header or above frameLimit leaves body empty, and the
        // check after it cuts the client off without reading the rest.
        uint32_t length = DeviceProtocol::frameLength(header);
        DeviceRequest request;
        std::string body;
        if (length >= DeviceProtocol::requestHeaderSize && length <= DeviceProtocol::frameLimit) {
            body.resize(length);
            if (connection->socket.receiveAll(&body[0], length) != 0) break;
        }
        if (body.empty() || !DeviceProtocol::decode(body, request)) break;
        if (request.op == deviceCancel) {
            // For a cancel, code carries the id of the call to cancel.
            connection->session->cancel(request.code);
        } else if (!connection->session->submit(std::move(request))) {
            // An id that is still in flight is as broken as a garbled frame.
            break;
        }
    }
    // The device is released before the client sees its end, so the next client finds it free. A
    // client that stops reading holds up the release no longer than it could hold the device anyway:
    // until it goes away or the server stops, and both end a blocked send.
    connection->session->close();
    connection->socket.shutdown();
    // Set last, so reap on the acceptor thread joins only a reader that has already closed its
    // session.
    connection->finished = true;
}

void DeviceServer::reap(bool all) {
    std::list<std::unique_ptr<Connection>> ended;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Connections leave the list under the lock; the shutdown and join run after it is
        // released.
        for (auto it = connections.begin(); it != connections.end();) {
            if (all || (*it)->finished) {
                ended.push_back(std::move(*it));
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& connection : ended) {
        // Shutting down wakes a reader still blocked in receiveAll, so that the join can return
        // when all is true.
        connection->socket.shutdown();
        connection->reader.join();
    }
}

} // namespace vorn

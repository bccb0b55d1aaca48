/*
 * Serves text commands over a Unix-domain socket. start opens the listener and launches one
 * acceptor thread, which waits on both the listening socket and the stop event, accepts each
 * client and gives it a reader thread running serve. Each reader collects bytes up to a newline,
 * passes the line to the handler and sends back the joined answer lines; when the connection ends,
 * it marks its client finished. The acceptor reaps finished clients whenever it wakes, under the
 * mutex that guards the client list. stop signals the event, joins the acceptor, then shuts down
 * and joins every remaining client before removing the socket file.
 */
#include "simulators/velmora/ControlServer.h"

#include "vorn/platform/DevicePoll.h"
#include "vorn/platform/UnixSocket.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace velmora {

struct ControlServer::Listener {
    vorn::platform::UnixSocket socket;
};

struct ControlServer::Client {
    vorn::platform::UnixSocket socket;
    std::thread reader;
    std::atomic<bool> finished{false};
};

ControlServer::ControlServer(const std::string& socketPath, Handler lineHandler)
    : path(socketPath), handler(std::move(lineHandler)), stopSignal(false, false) {}

ControlServer::~ControlServer() {
    stop();
}

int ControlServer::start() {
    // A second start while already listening does nothing and reports success.
    if (listener) return 0;
    std::unique_ptr<Listener> opened(new Listener());
    int error = opened->socket.listen(path);
    if (error == EADDRINUSE) {
        // A socket file that nobody answers on is left over from a server that is gone.
        std::error_code ignored;
        if (std::filesystem::is_socket(path, ignored)) {
            vorn::platform::UnixSocket probe;
            // Only a refused connection marks the file as abandoned; if a server answers, the
            // original EADDRINUSE is returned.
            if (probe.connect(path) == ECONNREFUSED) {
                std::filesystem::remove(path, ignored);
                error = opened->socket.listen(path);
            }
        }
    }
    if (error != 0) return error;
    // The event is cleared before the acceptor first polls it, so a server that was stopped can be
    // started again.
    stopSignal.reset();
    listener = std::move(opened);
    acceptor = std::thread(&ControlServer::acceptClients, this);
    return 0;
}

void ControlServer::stop() {
    if (!listener) return;
    stopSignal.notify();
    // The acceptor is joined before reap(true), so no new client can be added to the list while it
    // is emptied.
    acceptor.join();
    reap(true);
    listener.reset();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

void ControlServer::acceptClients() {
    for (;;) {
        vorn::platform::PollItem items[2];
        items[0].descriptor = listener->socket.getDescriptor();
        items[1].descriptor = stopSignal.getPollDescriptor();
        int error = vorn::platform::pollDescriptors(items, 2, -1);
        // The stop event is checked before the listener, so a connection pending at the same
        // moment is not accepted after stop.
        if (error != 0 || items[1].ready) return;
        reap(false);
        if (!items[0].ready) continue;
        std::unique_ptr<Client> client(new Client());
        if (listener->socket.accept(client->socket) != 0) continue;
        // The raw pointer stays valid because its unique_ptr stays in clients until reap has
        // joined this thread.
        Client* raw = client.get();
        raw->reader = std::thread(&ControlServer::serve, this, raw);
        std::lock_guard<std::mutex> lock(mutex);
        clients.push_back(std::move(client));
    }
}

void ControlServer::serve(Client* client) {
    std::string line;
    char c;
    while (client->socket.receiveAll(&c, 1) == 0) {
        if (c != '\n') {
            line += c;
            continue;
        }
        std::string answer;
        for (const std::string& answerLine : handler(line))
            answer += answerLine + "\n";
        line.clear();
        if (!answer.empty() && client->socket.sendAll(answer.data(), answer.size()) != 0) break;
    }
    client->socket.shutdown();
    // Set only after the socket is shut down, so reap(false) joins only threads that have already
    // left serve and never blocks the acceptor.
    client->finished = true;
}

void ControlServer::reap(bool all) {
    std::list<std::unique_ptr<Client>> ended;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = clients.begin(); it != clients.end();) {
            if (all || (*it)->finished) {
                ended.push_back(std::move(*it));
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& client : ended) {
        // Shutting down lets a reader still waiting in receiveAll see the connection end, so the
        // join returns.
        client->socket.shutdown();
        client->reader.join();
    }
}

} // namespace velmora

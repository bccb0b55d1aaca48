#pragma once

#include "vorn/thread/Event.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora {

// Command lines over a Unix-domain socket: every line a client sends ("\n" or "\r\n" ended) is answered
// by the handler's lines, each ended by "\n". Any number of clients at once, each on a thread of its own;
// the handler must be safe for that.
class ControlServer {
public:
    typedef std::function<std::vector<std::string>(const std::string& line)> Handler;

    ControlServer(const std::string& path, Handler handler);
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;
    ~ControlServer();

    // Listens at the path, taking over a socket file whose server is gone. Returns 0 or an errno value.
    int start();
    // Ends every connection and removes the socket file.
    void stop();
    const std::string& getPath() const { return path; }

private:
    struct Client;
    struct Listener;

    void acceptClients();
    void serve(Client* client);
    void reap(bool all);

    std::string path;
    Handler handler;
    std::unique_ptr<Listener> listener;
    vorn::Event stopSignal;
    std::thread acceptor;
    std::mutex mutex;
    std::list<std::unique_ptr<Client>> clients;
};

} // namespace velmora

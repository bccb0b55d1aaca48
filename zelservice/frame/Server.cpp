/*
 * The accept side of the ZEL server, coordinated with stopServer through one mutex and two
 * condition variables. run binds and publishes the socket and port unless a stop came first. serve
 * then accepts, and admit gives each client a SocketHandler thread in clientThreads and records
 * its socket. stopServer sets stop, closes the listening socket to break accept, shuts the clients
 * down, joins their threads and waits until ended reports that run is over. checkSettings reuses
 * listen to try settings on their own.
 */
#include "zelservice/frame/Server.h"

#include <string>
#include <system_error>

#include "service_frame/StdOut.h"
#include "vorn/core/Exception.h"
#include "vorn/net/IpAddress.h"
#include "vorn/thread/Synchronizer.h"
#include "vorn/thread/Thread.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/frame/SocketHandler.h"

vorn::Logger Server::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "Server");

Server::Server(ConfigServer& serverConfig, ZelServiceInterface& zelService)
    : service(zelService), config(serverConfig), stop(false), running(false), listeningPort(0),
      maxLines(OutputQueue::MAX_LINES), maxBytes(OutputQueue::MAX_BYTES),
      clientThreads(vorn::DynamicPointer<vorn::ThreadGroup>(new vorn::ThreadGroup())) {}

Server::~Server() = default;

// admit reads these under the same lock, so new limits reach only clients admitted afterwards.
void Server::setOutputLimits(std::size_t lines, std::size_t bytes) {
    std::lock_guard<std::mutex> guard(lock);
    maxLines = lines;
    maxBytes = bytes;
}

void Server::run() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Returning before running is set lets a stopServer that came first skip its wait for run.
        if (stop) {
            return;
        }
        running = true;
    }
    try {
        uint32_t port = config.getPort();
        std::string binding = config.getBinding();
        vorn::Pointer<vorn::ServerSocket> listening = listen(port, binding);
        bool stopped;
        {
            // A stop that came while this thread bound found nothing to close.
            std::lock_guard<std::mutex> guard(lock);
            stopped = stop;
            if (!stopped) {
                serverSocket = listening;
                // Set only here, so the port stays 0 when binding throws or a stop came first.
                listeningPort = port;
            }
        }
        if (stopped) {
            listening->close();
        } else {
            if (binding.empty()) {
                StdOut::msg(StdOut::INFO, ZelNls::SERVER_STARTED, port);
            } else {
                StdOut::msg(StdOut::INFO, ZelNls::SERVER_STARTED_BOUND, port, binding.c_str());
            }
            serve(listening);
        }
    } catch (const vorn::Exception& e) {
        // During a stop, accept failing on the closed socket is the expected end, not message 14.
        bool stopping;
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = stop;
        }
        if (stopping) {
            // Client sockets are shut down from this thread as well as from stopServer.
            disconnectSockets();
        } else {
            StdOut::msg(StdOut::ERROR, ZelNls::SERVER_ERROR, e.getMessage().c_str());
        }
    }
    // Clears running and wakes stopServer, which waits for it before it reports message 13.
    ended();
}

vorn::Pointer<vorn::ServerSocket> Server::listen(uint32_t port, const std::string& binding) {
    vorn::Pointer<vorn::ServerSocket> listening =
        vorn::DynamicPointer<vorn::ServerSocket>(new vorn::ServerSocket());
    if (binding.empty()) {
        listening->bind(port);
    } else {
        listening->bind(port, vorn::IpAddress(binding));
    }
    return listening;
}

// Example: with Port 4000 and ownPort 4000, "in use" is accepted because this process's own server
// holds the port. With ownPort 0, the same failure is reported as "Port 4000: ...".
void Server::checkSettings(const ConfigServer& settings, uint32_t ownPort) {
    if (!settings.isEnabled()) {
        return;
    }
    uint32_t port = settings.getPort();
    if (port == 0) {
        throw ZelException(ZelNls::CONFIGFILE_ERROR, "Port 0: no client could find the server.");
    }
    std::string binding = settings.getBinding();
    const std::string bindingSetting = "Binding '" + binding + "'";
    if (!binding.empty()) {
        try {
            vorn::IpAddress address(binding);
        } catch (const vorn::NetException& e) {
            throw ZelException(ZelNls::CONFIGFILE_ERROR, bindingSetting + ": " + e.getMessage());
        }
    }
    try {
        listen(port, binding)->close();
    } catch (const vorn::NetException& e) {
        // The platform error number is mapped to a portable condition, so the checks below compare
        // std::errc values.
        std::error_condition condition =
            std::error_code(e.getErrorCode(), std::generic_category()).default_error_condition();
        if (condition == std::errc::address_in_use && port == ownPort) {
            return;
        }
        std::string setting =
            condition == std::errc::address_not_available ? bindingSetting : "Port " + std::to_string(port);
        throw ZelException(ZelNls::CONFIGFILE_ERROR, setting + ": " + e.getMessage());
    }
}

bool Server::passes(const vorn::NetException& failure) {
    const std::error_condition condition =
        std::error_code(failure.getErrorCode(), std::generic_category()).default_error_condition();
    return condition == std::errc::too_many_files_open ||
           condition == std::errc::too_many_files_open_in_system || condition == std::errc::no_buffer_space ||
           condition == std::errc::not_enough_memory || condition == std::errc::connection_aborted ||
           condition == std::errc::interrupted;
}

void Server::serve(vorn::Pointer<vorn::ServerSocket> listening) {
    // Whether the accepts since the last one that succeeded have failed for a passing want.
    bool wanting = false;
    for (;;) {
        vorn::Pointer<vorn::Socket> client;
        try {
            client = listening->accept();
        } catch (const vorn::NetException& e) {
            // stop is checked first, because the close from stopServer may fail accept with any
            // error. Rethrowing ends serve through run's catch.
            if (stop.load() || !passes(e)) {
                throw;
            }
            // The connections wait in the listen queue meanwhile; a pause keeps the loop from spinning
            // on a queue that stays readable while nothing can take it.
            if (!wanting) {
                StdOut::msg(StdOut::ERROR, ZelNls::SERVER_ERROR, e.getMessage().c_str());
                wanting = true;
            }
            std::unique_lock<std::mutex> guard(lock);
            // The wait ends early when stopServer notifies. The next accept failure then rethrows
            // because stop is set.
            stopRequested.wait_for(guard, ACCEPT_RETRY_PAUSE, [this] { return stop.load(); });
            continue;
        }
        wanting = false;
        // admit refuses only once stop is set; no handler owns the socket then, so it is
        // disconnected here.
        if (!admit(client)) {
            client->disconnect();
        }
    }
}

bool Server::admit(vorn::Pointer<vorn::Socket> client) {
    // Under the lock, so that a stop either finds the client in the set and its thread in the group,
    // or comes first and the client is not served at all.
    std::lock_guard<std::mutex> guard(lock);
    if (stop) {
        return false;
    }
    sockets.insert(client);
    vorn::Pointer<vorn::Runnable> handler =
        vorn::DynamicPointer<vorn::Runnable>(new SocketHandler(*this, service, client, maxLines, maxBytes));
    // The thread joins clientThreads, which stopServer joins before it returns.
    vorn::Thread thread(handler, clientThreads);
    thread.start();
    return true;
}

void Server::ended() {
    std::lock_guard<std::mutex> guard(lock);
    running = false;
    runEnded.notify_all();
}

void Server::stopServer() {
    vorn::Pointer<vorn::ServerSocket> listening;
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
        listening = serverSocket;
        // Notified under the lock, so serve's pause cannot miss the stop between its check and its
        // wait.
        stopRequested.notify_all();
    }
    // Null when run had not published a socket: it had not started, was still binding, or binding
    // failed.
    if (!listening.isNull()) {
        listening->close();
    }
    // Whatever became of the accept thread, the clients are ended from here.
    disconnectSockets();
    // Each handler ends once its socket is shut down; join waits for all of them.
    clientThreads->join();
    {
        // The listening socket closes once the accept thread has left accept.
        std::unique_lock<std::mutex> guard(lock);
        // Returns at once when run never began or has already ended.
        runEnded.wait(guard, [this] { return !running; });
    }
    StdOut::msg(StdOut::INFO, ZelNls::SERVER_STOPPED);
}

void Server::disconnectSockets() {
    // The set's own mutex is held across all the shutdowns, so the set cannot change during the
    // loop.
    vorn::Synchronizer guard(sockets.getMutex());
    for (const vorn::Pointer<vorn::Socket>& socket : sockets.getSet()) {
        socket->shutdown();
    }
}

// Called by each handler as it ends, so later disconnectSockets calls no longer reach its socket.
void Server::notifyHandlerClosed(vorn::Pointer<vorn::Socket> socket) {
    sockets.erase(socket);
}

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "vorn/core/Exception.h"
#include "vorn/core/Pointer.h"
#include "vorn/core/Runnable.h"
#include "vorn/log/Logger.h"
#include "vorn/net/ServerSocket.h"
#include "vorn/net/Socket.h"
#include "vorn/thread/SafeSet.h"
#include "vorn/thread/ThreadGroup.h"
#include "zelservice/frame/OutputQueue.h"
#include "zelservice/vocabulary/ConfigServer.h"
#include "zelservice/vocabulary/ZelServiceInterface.h"

// The TCP server of the ZEL protocol: listens on the configured port (at the Binding address only,
// when one is set) and gives every client a SocketHandler on a thread of its own. run is the accept
// thread; stopServer, on another thread, ends it and every client.
class Server : public vorn::Runnable {
public:
    // How long accepting pauses after a failure for a want that passes before it tries again.
    static constexpr std::chrono::milliseconds ACCEPT_RETRY_PAUSE{100};

    Server(ConfigServer& config, ZelServiceInterface& service);
    ~Server() override;

    // Listens (message 11, or 12 with a Binding) and accepts until stopped. A failure that is not the
    // stop (a port that cannot be bound, a Binding that is no address, a failing accept) is message
    // 14 and ends the accepting; the clients already there are served on. An accept that fails for a
    // want that passes (no descriptor, buffer or memory left, a connection aborted before it was taken,
    // an interrupted call) does not end it: message 14 once for a run of such failures, a short pause
    // while the new connections wait in the listen queue, and accepting goes on.
    void run() override;

    // Ends accepting and every client, also when it comes before run or while it binds, and returns
    // once no client is served and the listening socket is closed, so that the port is free again;
    // then message 13.
    void stopServer();

    // Shuts every client's connection down; each handler then ends and removes its own socket.
    void disconnectSockets();
    // Whether stopServer has begun: the handlers then take no further request.
    bool isStopping() const { return stop.load(); }
    void notifyHandlerClosed(vorn::Pointer<vorn::Socket> socket);

    // Tries the settings the way run listens, so that settings a start could not serve with are found
    // before they are stored: a Port of 0 (the system would pick one that no client knows), a Binding
    // that is no address of this machine, a port this process may not listen on or that another
    // program holds. ownPort: the port that this process's running server listens on (0: none), which
    // is in use by that server alone and free again for the next start. Settings with the server
    // disabled are not tried, as a start does not use them. ZelException 8 naming the setting.
    static void checkSettings(const ConfigServer& config, uint32_t ownPort);

    // The port run listens on; 0 until it listens, and for good when it could not.
    uint32_t getListeningPort() const { return listeningPort.load(); }

    // The bounds of each new client's output queue.
    void setOutputLimits(std::size_t maxLines, std::size_t maxBytes);

private:
    // A socket listening on the port at the Binding's address, or at every local address without one.
    static vorn::Pointer<vorn::ServerSocket> listen(uint32_t port, const std::string& binding);
    void serve(vorn::Pointer<vorn::ServerSocket> listening);
    // Whether accept failed for a want that passes, so that a later accept may succeed.
    static bool passes(const vorn::NetException& failure);
    // Under lock: true while a stop has not come.
    bool admit(vorn::Pointer<vorn::Socket> client);
    void ended();

    ZelServiceInterface& service;
    ConfigServer& config;

    // Guards the fields below it.
    std::mutex lock;
    std::condition_variable runEnded;
    // Notified when stop is set: ends the pause after an accept that failed for a passing want.
    std::condition_variable stopRequested;
    vorn::Pointer<vorn::ServerSocket> serverSocket;
    // Set under lock; read without it by the handlers.
    std::atomic<bool> stop;
    // run has begun and not yet ended.
    bool running;
    std::atomic<uint32_t> listeningPort;
    std::size_t maxLines;
    std::size_t maxBytes;

    vorn::Pointer<vorn::ThreadGroup> clientThreads;
    SafeSet<vorn::Pointer<vorn::Socket>> sockets;

    static vorn::Logger logger;
};

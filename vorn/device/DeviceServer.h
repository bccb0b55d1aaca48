#pragma once

#include "vorn/device/DeviceBackend.h"
#include "vorn/thread/Event.h"

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vorn {

// Serves a device backend as the socket $VORN_DEVICE_DIR/<name> (default directory /tmp/vorn-devices,
// made when missing), so that ports in other processes reach it by its device name. One connection
// is one open handle; the device is open for one client at a time and a second one is refused with
// EBUSY. The calls of a client that goes away are dropped; a client that sends a malformed frame is
// cut off.
class DeviceServer {
public:
    // name: the device name (ZelUsb3) or a device path that stands for it (\\.\ZelUsb3).
    DeviceServer(const std::string& name, std::shared_ptr<DeviceBackend> backend);
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;
    ~DeviceServer();

    // Makes the socket and starts serving; a socket file left by a server that is gone is replaced,
    // one of a live server is not. Throws NativeException with library text 19.
    void start();
    // Ends every connection (their calls are dropped) and removes the socket.
    void stop();
    // The socket's path; empty before start.
    const std::string& getPath() const { return path; }

private:
    struct Connection;

    void acceptClients();
    void admit(std::unique_ptr<Connection> connection);
    void serve(Connection* connection);
    void reap(bool all);

    std::string name;
    std::shared_ptr<DeviceBackend> backend;
    std::string path;
    struct Listener;
    std::unique_ptr<Listener> listener;
    Event stopSignal;
    std::thread acceptor;
    std::mutex mutex;
    std::list<std::unique_ptr<Connection>> connections;
};

} // namespace vorn

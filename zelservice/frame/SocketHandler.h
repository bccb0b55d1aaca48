#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include "vorn/core/Pointer.h"
#include "vorn/core/Runnable.h"
#include "vorn/log/Logger.h"
#include "vorn/net/Socket.h"
#include "zelservice/frame/OutputQueue.h"
#include "zelservice/vocabulary/XmlHandler.h"
#include "zelservice/vocabulary/ZelServiceInterface.h"

class Server;

// One TCP client of the ZEL protocol, on a thread of its own: reads one request per line (ended by a
// line feed; a carriage return before it stays), answers each with one line ended by "\r\n", and as
// a listener of the service sends the events of others as lines too. Every line goes through the
// client's own bounded output queue, so an event for this client never waits for its socket; a
// client whose queue overflows or whose write fails is disconnected.
class SocketHandler : public XmlHandler, public vorn::Runnable {
public:
    // Registers with the service as its last step, once everything an event needs is there.
    SocketHandler(Server& server, ZelServiceInterface& service, vorn::Pointer<vorn::Socket> socket,
                  std::size_t maxLines = OutputQueue::MAX_LINES,
                  std::size_t maxBytes = OutputQueue::MAX_BYTES);
    // Leaves the service's listeners before the output queue goes.
    ~SocketHandler() override;

    // Serves the client until its connection ends (message 16) or fails (message 17), then lets the
    // queued lines go out, closes the connection and tells the server.
    void run() override;

protected:
    void response(std::string& text) override;

private:
    // The request lines until the connection ends.
    void serve();
    void closeConnection();

    vorn::Pointer<vorn::Socket> socket;
    Server& server;
    vorn::Pointer<OutputQueue> output;
    // The thread that runs the handler, set before the first request is read; event threads read it
    // from the moment the handler listens.
    std::atomic<std::thread::id> servingThread;

    static vorn::Logger logger;
};

#include "zelservice/frame/SocketHandler.h"

#include <ios>
#include <thread>

#include "service_frame/StdOut.h"
#include "vorn/core/Exception.h"
#include "vorn/text/LineReader.h"
#include "vorn/thread/Thread.h"
#include "vorn/thread/ThreadGroup.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/frame/FanOutBatch.h"
#include "zelservice/frame/RequestLine.h"
#include "zelservice/frame/Server.h"

vorn::Logger SocketHandler::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "SocketHandler");

SocketHandler::SocketHandler(Server& owner, ZelServiceInterface& zelService,
                             vorn::Pointer<vorn::Socket> connection, std::size_t maxLines,
                             std::size_t maxBytes)
    : XmlHandler(zelService), socket(connection), server(owner) {
    fromSocket = true;
    // Shutting the connection down wakes this handler's read and its writer's send at once; the
    // handler then ends as after a close by the client.
    output = vorn::DynamicPointer<OutputQueue>(new OutputQueue(
        connection->getOutputStream(), [connection] { connection->shutdown(); }, maxLines, maxBytes,
        [connection](const char* data, std::size_t length) -> long {
            return connection->sendWithoutWaiting(data, static_cast<int32_t>(length));
        }));
    startListening();
}

SocketHandler::~SocketHandler() {
    stopListening();
}

void SocketHandler::run() {
    servingThread.store(std::this_thread::get_id());
    vorn::Thread writer{vorn::Pointer<vorn::Runnable>(output), vorn::Pointer<vorn::ThreadGroup>()};
    bool writing = false;
    std::string failure;
    try {
        StdOut::msg(StdOut::INFO, ZelNls::CLIENT_CONNECTED);
        writer.start();
        writing = true;
        serve();
    } catch (const vorn::Exception& e) {
        failure = e.getMessage();
    }
    // Events for a client that is gone would only fill its queue.
    stopListening();
    if (failure.empty()) {
        StdOut::msg(StdOut::INFO, ZelNls::CLIENT_DISCONNECTED);
    } else {
        StdOut::msg(StdOut::ERROR, ZelNls::CLIENT_CONNECTION_ERROR, failure.c_str());
    }
    output->close();
    if (writing) {
        try {
            writer.join();
        } catch (const vorn::Exception& e) {
            logger.error("Client writer not joined: %s", e.getMessage().c_str());
        }
    }
    closeConnection();
    server.notifyHandlerClosed(socket);
}

void SocketHandler::serve() {
    vorn::LineReader reader(socket->getInputStream());
    std::string line;
    for (;;) {
        vorn::LineReader::Result result;
        try {
            result = reader.readLine(line);
        } catch (const std::ios_base::failure&) {
            // Broken, or shut down by the server: the end of this client, as a close would be.
            return;
        }
        if (result == vorn::LineReader::Result::END) {
            return;
        }
        // A client that is given up (its output took nothing more), or any client once the server
        // stops, gets no further request served: what its connection still holds, which a client that
        // never reads may have piled up by the thousand, is dropped with it.
        if (server.isStopping() || output->hasFailed()) {
            return;
        }
        std::string answer =
            result == vorn::LineReader::Result::TOO_LONG ? lineTooLongAnswer() : executeXml(line);
        response(answer);
    }
}

void SocketHandler::response(std::string& text) {
    // A line that is dropped (the client is being given up) changes nothing for the caller. The
    // client's own answers may go out on this handler's thread, which only waits for the next request
    // meanwhile; events come from threads that serve other clients too.
    if (std::this_thread::get_id() == servingThread.load()) {
        output->put(text + "\r\n", true);
        return;
    }
    // An event: within a fan-out batch it goes out with the batch's other lines for this client.
    FanOutBatch* batch = FanOutBatch::current();
    if (batch == nullptr) {
        output->put(text + "\r\n");
    } else if (output->putForFlush(text + "\r\n")) {
        batch->add(output);
    }
}

void SocketHandler::closeConnection() {
    try {
        socket->disconnect();
    } catch (const std::ios_base::failure&) {
        // The last output could not be sent; the second attempt closes without sending.
        socket->disconnect();
    }
}

#include "zel_client/connection/TcpReader.h"

#include <exception>
#include <string>

#include "vorn/core/Exception.h"
#include "zel_client/connection/EventDispatcher.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/connection/TcpLink.h"
#include "zel_client/errors/CommunicationException.h"

namespace vorn {

Logger TcpReader::logger = Logger::getInstance(Logger::ERROR, "TcpReader");

TcpReader::TcpReader(TcpConnector* owner, TcpLink* readLink) : connector(owner), link(readLink) {}

TcpReader::~TcpReader() = default;

void TcpReader::run() {
    std::string failure;
    bool failed;
    try {
        failed = link->readUntilEnd(*connector, failure);
    } catch (const Exception& e) {
        failed = true;
        failure = e.getMessage();
    } catch (const std::exception& e) {
        failed = true;
        failure = e.what();
    }
    link->endAnswers();
    link->dispatcher->awaitDelivered();
    if (!failed) {
        connector->handleDisconnect(*link);
        return;
    }
    if (!link->open) {
        // This side closed the connection while a line was coming in: the cut-off line is no fault of
        // the peer's, and the connection ends as after any close.
        connector->handleDisconnect(*link);
        return;
    }
    connector->handleCommunicationException(
        *link, DynamicPointer<CommunicationException>(new CommunicationException(failure)));
}

} // namespace vorn

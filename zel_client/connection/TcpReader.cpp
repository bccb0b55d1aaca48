#include "zel_client/connection/TcpReader.h"

#include <exception>
#include <ios>
#include <sstream>
#include <string>

#include "vorn/core/Exception.h"
#include "vorn/text/LineReader.h"
#include "vorn/xml/XmlParser.h"
#include "zel_client/connection/EventDispatcher.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/connection/TcpLink.h"
#include "zel_client/errors/ClientException.h"
#include "zel_client/errors/CommunicationException.h"

namespace vorn {

Logger TcpReader::logger = Logger::getInstance(Logger::ERROR, "TcpReader");

TcpReader::TcpReader(TcpConnector* owner, TcpLink* readLink) : connector(owner), link(readLink) {}

TcpReader::~TcpReader() = default;

void TcpReader::run() {
    std::string failure;
    try {
        LineReader lines(link->socket->getInputStream());
        XmlParser parser;
        std::string line;
        for (;;) {
            LineReader::Result result;
            try {
                result = lines.readLine(line);
            } catch (const std::ios_base::failure&) {
                // A receive error ends the stream as a close by the peer would.
                result = LineReader::Result::END;
            }
            if (result == LineReader::Result::END) {
                link->endAnswers();
                link->dispatcher->awaitDelivered();
                connector->handleDisconnect(*link);
                return;
            }
            if (result == LineReader::Result::TOO_LONG) {
                throw ClientException(std::string("line too long"));
            }
            std::istringstream in(line);
            connector->handleReceivedXml(*link, parser.parse(in)->getMainElement());
        }
    } catch (const Exception& e) {
        failure = e.getMessage();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    link->endAnswers();
    link->dispatcher->awaitDelivered();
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

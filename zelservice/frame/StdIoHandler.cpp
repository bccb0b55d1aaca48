#include "zelservice/frame/StdIoHandler.h"

#include "service_frame/StdOut.h"
#include "vorn/core/Exception.h"
#include "vorn/text/LineReader.h"
#include "vorn/thread/Synchronizer.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/frame/RequestLine.h"
#include "zelservice/systems/LockOrder.h"

vorn::Logger StdIoHandler::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "StdIoHandler");

StdIoHandler::StdIoHandler(ZelServiceInterface& zelService, std::istream& source)
    : XmlHandler(zelService), input(source), stop(false) {
    startListening();
}

StdIoHandler::~StdIoHandler() {
    stopListening();
}

vorn::Pointer<ResponseDto>
StdIoHandler::handleCmd(unsigned int systemId, ZelServiceInterface::Command command, vorn::Pointer<Dto> dto) {
    if (command == ZelServiceInterface::SHUTDOWN) {
        // The service stops once this answer is out and the loop has ended.
        stop = true;
        return vorn::DynamicPointer<ResponseDto>(new ResponseDto());
    }
    return XmlHandler::handleCmd(systemId, command, dto);
}

void StdIoHandler::run() {
    stop = false;
    try {
        vorn::LineReader reader(input);
        std::string line;
        while (!stop) {
            vorn::LineReader::Result result = reader.readLine(line);
            if (result == vorn::LineReader::Result::END) {
                // No further request can come: as a Shutdown, without an answer.
                break;
            }
            std::string answer =
                result == vorn::LineReader::Result::TOO_LONG ? lineTooLongAnswer() : executeXml(line);
            response(answer);
        }
    } catch (const vorn::Exception& e) {
        StdOut::msg(StdOut::ERROR, ZelNls::CLIENT_CONNECTION_ERROR, e.getMessage().c_str());
    }
}

void StdIoHandler::response(std::string& text) {
    LockOrder::Taken order(LockOrder::OUTPUT_LOCK, &outputLock);
    vorn::Synchronizer lock(outputLock);
    // After a restart from the console this is the new pass's console.
    vorn::Pointer<StdOut> out = StdOut::pStdOut.get();
    if (!out.isNull()) {
        out->xmlMsg(text);
    }
}

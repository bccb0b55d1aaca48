#pragma once

#include <istream>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/core/Runnable.h"
#include "vorn/log/Logger.h"
#include "vorn/thread/Mutex.h"
#include "zelservice/vocabulary/Dto.h"
#include "zelservice/vocabulary/ResponseDto.h"
#include "zelservice/vocabulary/XmlHandler.h"
#include "zelservice/vocabulary/ZelServiceInterface.h"

// The console channel of the ZEL protocol: request lines from standard input, answers and events as
// lines on the service's console output, among its numbered messages. A Shutdown line, or the end of
// the input, ends it, and with it the pass of the service that runs it.
class StdIoHandler : public XmlHandler, public vorn::Runnable {
public:
    // input: the request lines; registers with the service as its last step.
    StdIoHandler(ZelServiceInterface& service, std::istream& input);
    ~StdIoHandler() override;

    // Answers Shutdown itself (an empty answer, then the loop ends); the rest goes to the service.
    vorn::Pointer<ResponseDto> handleCmd(unsigned int systemId, ZelServiceInterface::Command command,
                                         vorn::Pointer<Dto> dto) override;

    // Reads and answers lines until a Shutdown line, the end of the input or a failure to read
    // (message 17).
    void run() override;

protected:
    void response(std::string& text) override;

private:
    std::istream& input;
    vorn::Mutex outputLock;
    // Written and read on the thread of run only.
    bool stop;

    static vorn::Logger logger;
};

#pragma once

#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/Dto.h"
#include "zelservice/vocabulary/EventDto.h"
#include "zelservice/vocabulary/ResponseDto.h"
#include "zelservice/vocabulary/ZelServiceInterface.h"
#include "zelservice/vocabulary/ZelServiceListener.h"

// The protocol front end of one client: turns a request line into a command and a data object, lets
// the service execute it and turns the answer into one answer line; as a listener of the service it
// turns each event into one event line. The subclass owns the channel and writes the lines.
//
// Events may come at any time while the handler is registered, so a subclass registers only once it
// is complete (startListening at the end of its constructor) and deregisters first thing in its
// destructor (stopListening), before its own members go.
class XmlHandler : public ZelServiceListener {
public:
    explicit XmlHandler(ZelServiceInterface& service);
    ~XmlHandler() override;

    // Writes the event through response; an event that cannot be written is dropped for this client.
    void notifyEvent(vorn::Pointer<EventDto> event) override;

    // Executes one request line (without its line end) and returns the answer line (without its line
    // end). Never throws: every failure becomes an error answer of System 0; only an exception outside
    // the standard family, or one while writing the error answer itself, gives the empty line.
    std::string executeXml(const std::string& line);

    // Lets the service execute the command; a subclass may answer some commands itself.
    virtual vorn::Pointer<ResponseDto> handleCmd(unsigned int systemId, ZelServiceInterface::Command command,
                                                 vorn::Pointer<Dto> dto);

protected:
    // Both may be called more than once; the handler is registered at most once.
    void startListening();
    // Returns when no event is being delivered to this handler any more: the service calls its
    // listeners under the lock that removal takes.
    void stopListening();

    // Writes one line with the channel's line end. Answers and events come on different threads, so
    // the subclass serialises the calls with a lock of its own; it must not call into the service.
    virtual void response(std::string& text) = 0;

    // Whether the requests come over TCP; passed on with every command.
    bool fromSocket;

private:
    vorn::Pointer<ResponseDto> handleRequest(vorn::Pointer<vorn::XmlElement> request);
    ZelServiceInterface::Command checkCommand(vorn::Pointer<vorn::XmlElement> request);
    vorn::Pointer<Dto> checkDto(vorn::Pointer<vorn::XmlElement> element);

    ZelServiceInterface& service;
    bool listening;

    static vorn::Logger logger;
};

/*
 * Turns one XML request line into a service call and the answer back into one line, and passes
 * service events to the subclass as lines. executeXml parses the line. handleRequest maps the root
 * element to a command through checkCommand, reads the optional System attribute and builds the
 * data object from the first child through the requestDtos table. handleCmd then hands everything
 * to the service with this handler as listener. Exceptions become error answers before writing,
 * and the listening flag keeps the add and remove calls at one each.
 */
#include "zelservice/vocabulary/XmlHandler.h"

#include <exception>
#include <sstream>

#include "vorn/core/Exception.h"
#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlAttribute.h"
#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlDocument.h"
#include "vorn/xml/XmlParser.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/vocabulary/ConfigDto.h"
#include "zelservice/vocabulary/CvRegisterDto.h"
#include "zelservice/vocabulary/DecoderDto.h"
#include "zelservice/vocabulary/DecoderProtocolDto.h"
#include "zelservice/vocabulary/FeedbackBusDto.h"
#include "zelservice/vocabulary/FeedbackDto.h"
#include "zelservice/vocabulary/LocoDto.h"
#include "zelservice/vocabulary/LocoProtocolDto.h"
#include "zelservice/vocabulary/PowerDto.h"
#include "zelservice/vocabulary/ProgramModeDto.h"
#include "zelservice/vocabulary/QuenorFinderDto.h"
#include "zelservice/vocabulary/ShortCircuitDto.h"
#include "zelservice/vocabulary/SystemDto.h"
#include "zelservice/vocabulary/VersionDto.h"

namespace {

// Serialises one element tree into a string through the builder; the caller adds no line end.
std::string writeLine(const vorn::Pointer<vorn::XmlElement>& element) {
    std::ostringstream out;
    vorn::XmlBuilder builder(element);
    builder.build(out);
    return out.str();
}

// Builds the two-argument error answer, whose toXml formats the catalogue text with the detail.
vorn::Pointer<ResponseDto> errorAnswer(unsigned int messageId, const std::string& detail) {
    return vorn::DynamicPointer<ResponseDto>(new ResponseDto(messageId, detail));
}

// One creator per table entry; T must have a constructor taking the element, which may throw on
// missing attributes.
template <class T> vorn::Pointer<Dto> make(vorn::Pointer<vorn::XmlElement> element) {
    return vorn::DynamicPointer<T>(new T(element));
}

// The data objects a request may carry, in the order the name is compared.
struct DtoFactory {
    const char* name;
    vorn::Pointer<Dto> (*create)(vorn::Pointer<vorn::XmlElement>);
};

// The first entry whose name equals the child's name, compared case-sensitively, wins. The names
// are all distinct, so the order only changes how soon a match is found.
const DtoFactory requestDtos[] = {
    {"Feedback", make<FeedbackDto>},
    {"Loco", make<LocoDto>},
    {"Decoder", make<DecoderDto>},
    {"Power", make<PowerDto>},
    {"QuenorFinder", make<QuenorFinderDto>},
    {"Version", make<VersionDto>},
    {"System", make<SystemDto>},
    {"LocoProtocol", make<LocoProtocolDto>},
    {"DecoderProtocol", make<DecoderProtocolDto>},
    {"FeedbackBus", make<FeedbackBusDto>},
    {"Config", make<ConfigDto>},
    {"ProgramMode", make<ProgramModeDto>},
    {"CvRegister", make<CvRegisterDto>},
    {"ShortCircuit", make<ShortCircuitDto>},
};

} // namespace

vorn::Logger XmlHandler::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "XmlHandler");

XmlHandler::XmlHandler(ZelServiceInterface& zelService)
    : fromSocket(false), service(zelService), listening(false) {}

XmlHandler::~XmlHandler() {
    // A subclass that forgot to deregister must at least not leave a dangling listener behind.
    stopListening();
}

// The flag guards against adding this handler a second time when startListening is called again.
void XmlHandler::startListening() {
    if (!listening) {
        service.addListener(vorn::StaticPointer<ZelServiceListener>(this));
        listening = true;
    }
}

// Removal happens only after a successful add, so calling this from both the subclass's and this
// destructor removes once.
void XmlHandler::stopListening() {
    if (listening) {
        service.removeListener(vorn::StaticPointer<ZelServiceListener>(this));
        listening = false;
    }
}

// getLine supplies the event's ready-made line. A vorn::Exception from it or from response is
// swallowed, so the thread that raised the event goes on.
void XmlHandler::notifyEvent(vorn::Pointer<EventDto> event) {
    try {
        std::string text = event->getLine();
        response(text);
    } catch (const vorn::Exception&) {
        // This client misses the event; the others and the next request are not affected.
    }
}

std::string XmlHandler::executeXml(const std::string& line) {
    try {
        try {
            // The whole line is parsed as one document; its main element is the request.
            std::istringstream in(line);
            vorn::XmlParser parser;
            vorn::Pointer<vorn::XmlDocument> document = parser.parse(in);
            vorn::Pointer<ResponseDto> answer = handleRequest(document->getMainElement());
            // Writing belongs to the command: an answer that cannot be written is answered as a failure.
            return writeLine(answer->toXml());
        } catch (const ZelException& e) {
            // The base getMessage gives the unformatted detail, because ZelException::getMessage
            // would already format it and the error answer formats again. Example: the missing Id
            // of a QuenorFinder gives message 61 with its detail, formatted once.
            return writeLine(errorAnswer(e.getMessageId(), e.vorn::Exception::getMessage())->toXml());
        } catch (const vorn::Exception& e) {
            // Any other library failure is reported as "command not successful", with its own text
            // as detail.
            return writeLine(errorAnswer(ZelNls::COMMAND_NOT_SUCCESSFUL, e.getMessage())->toXml());
        } catch (const std::exception& e) {
            return writeLine(errorAnswer(ZelNls::COMMAND_NOT_SUCCESSFUL, e.what())->toXml());
        }
    } catch (...) {
        // Not even an error answer could be made (memory is gone, or a foreign exception): the client
        // gets an empty line rather than none, and the handler lives on.
        return std::string();
    }
}

// The handler passes itself as listener, so the service knows which client sent the command.
vorn::Pointer<ResponseDto> XmlHandler::handleCmd(unsigned int systemId, ZelServiceInterface::Command command,
                                                 vorn::Pointer<Dto> dto) {
    return service.execute(systemId, command, dto, fromSocket, vorn::StaticPointer<ZelServiceListener>(this));
}

vorn::Pointer<ResponseDto> XmlHandler::handleRequest(vorn::Pointer<vorn::XmlElement> request) {
    // The command is checked before the object, so an unknown root name is reported even when the
    // child is unknown too.
    ZelServiceInterface::Command command = checkCommand(request);
    // Further children are ignored.
    vorn::Pointer<vorn::XmlElement> child = request->getFirstElement();
    unsigned int systemId = 0;
    // Without a System attribute the command goes to system 0. For example, <Query
    // System="2"><Loco/></Query> gives QUERY, system 2 and a LocoDto.
    vorn::Pointer<vorn::XmlAttribute> system = request->getAttribute("System");
    if (!system.isNull()) {
        systemId = static_cast<unsigned int>(vorn::DataConverter::toInt(system->getValue()));
    }
    // A request without a child passes a null object; the service decides whether that is allowed.
    vorn::Pointer<Dto> dto = checkDto(child);
    return handleCmd(systemId, command, dto);
}

// Names are compared exactly, so "set" or "SET" is an unsupported command.
ZelServiceInterface::Command XmlHandler::checkCommand(vorn::Pointer<vorn::XmlElement> request) {
    std::string name = request->getName();
    if (name == "Set") {
        return ZelServiceInterface::SET;
    }
    if (name == "Query") {
        return ZelServiceInterface::QUERY;
    }
    if (name == "Shutdown") {
        return ZelServiceInterface::SHUTDOWN;
    }
    if (name == "Restart") {
        return ZelServiceInterface::RESTART;
    }
    throw ZelException(ZelNls::COMMAND_NOT_SUPPORTED);
}

vorn::Pointer<Dto> XmlHandler::checkDto(vorn::Pointer<vorn::XmlElement> element) {
    // Which commands need an object is for the service and the systems to say.
    if (element.isNull()) {
        return vorn::Pointer<Dto>();
    }
    std::string name = element->getName();
    // A name outside the table fails the whole request with OBJECT_NOT_SUPPORTED; no default
    // object is made.
    for (const DtoFactory& factory : requestDtos) {
        if (name == factory.name) {
            return factory.create(element);
        }
    }
    throw ZelException(ZelNls::OBJECT_NOT_SUPPORTED);
}

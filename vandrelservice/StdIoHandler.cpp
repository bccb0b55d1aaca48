#include "vandrelservice/StdIoHandler.h"

#include <sstream>

#include "service_frame/StdOut.h"
#include "vandrelservice/VandrelException.h"
#include "vandrelservice/VandrelNls.h"
#include "vandrelservice/VandrelService.h"
#include "vorn/core/Exception.h"
#include "vorn/text/DataConverter.h"
#include "vorn/text/LineReader.h"
#include "vorn/thread/Synchronizer.h"
#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlDocument.h"
#include "vorn/xml/XmlParser.h"

namespace {

std::string writeLine(const vorn::Pointer<vorn::XmlElement>& element) {
    std::ostringstream out;
    vorn::XmlBuilder(element).build(out);
    return out.str();
}

std::string errorAnswer(const std::string& text) {
    vorn::Pointer<vorn::XmlElement> answer =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Response"));
    answer->addAttribute("Error", "1");
    answer->addElement("Message")->addValue(text);
    return writeLine(answer);
}

vorn::Pointer<vorn::XmlElement> valueElement(const std::string& name, const std::string& value) {
    vorn::Pointer<vorn::XmlElement> element =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement(name));
    if (!value.empty()) {
        element->addValue(value);
    }
    return element;
}

} // namespace

vorn::Logger StdIoHandler::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "StdIoHandler");

StdIoHandler::StdIoHandler(VandrelService& owner, std::istream& commands)
    : stop(false), service(owner), input(commands) {}

StdIoHandler::~StdIoHandler() = default;

void StdIoHandler::run() {
    stop = false;
    vorn::LineReader reader(input);
    std::string line;
    while (!stop) {
        vorn::LineReader::Result result = reader.readLine(line);
        if (result == vorn::LineReader::Result::END) {
            // No further request can come: as a Shutdown, without an answer.
            break;
        }
        response(result == vorn::LineReader::Result::TOO_LONG
                     ? errorAnswer(VandrelNls::msg(VandrelNls::COMMAND_NOT_SUPPORTED))
                     : executeXml(line));
    }
}

std::string StdIoHandler::executeXml(std::string line) {
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    try {
        std::istringstream stream(line);
        vorn::XmlParser parser;
        vorn::Pointer<vorn::XmlDocument> document = parser.parse(stream);
        return writeLine(handleRequest(document->getMainElement()));
    } catch (const vorn::Exception& e) {
        return errorAnswer(e.getMessage());
    }
}

vorn::Pointer<vorn::XmlElement> StdIoHandler::handleRequest(vorn::Pointer<vorn::XmlElement> request) {
    vorn::Pointer<vorn::XmlElement> answer =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Response"));
    answer->addAttribute("Error", "0");
    std::string name = request.isNull() ? std::string() : request->getName();
    if (name == "Shutdown") {
        stop = true;
    } else if (name == "Query") {
        answer->addElement(handleQueryCmd(request));
    } else {
        throw VandrelException(VandrelNls::COMMAND_NOT_SUPPORTED);
    }
    return answer;
}

vorn::Pointer<vorn::XmlElement> StdIoHandler::handleQueryCmd(vorn::Pointer<vorn::XmlElement> request) {
    vorn::Pointer<vorn::XmlElement> child = request->getFirstElement();
    if (child.isNull()) {
        throw VandrelException(VandrelNls::COMMAND_NOT_SUPPORTED);
    }
    std::string name = child->getName();
    if (name == "Version") {
        return valueElement(name, VandrelService::getVersionAsString());
    }
    if (name != "ComPort" && name != "Clients" && name != "DriverVersion") {
        throw VandrelException(VandrelNls::COMMAND_NOT_SUPPORTED);
    }
    vorn::Pointer<Vandrel> vandrel = service.getVandrel();
    if (vandrel.isNull()) {
        return valueElement(name, "");
    }
    if (name == "ComPort") {
        return valueElement(name, vandrel->getComPort());
    }
    if (name == "Clients") {
        return valueElement(
            name, vorn::DataConverter::toStr(static_cast<int32_t>(vandrel->getNumberOfConnectedClients())));
    }
    return valueElement(name, vandrel->getVersionInfo());
}

void StdIoHandler::response(std::string text) {
    vorn::Synchronizer lock(mutex);
    vorn::Pointer<StdOut> out = StdOut::pStdOut.get();
    if (!out.isNull()) {
        out->xmlMsg(text);
    }
}

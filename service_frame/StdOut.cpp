/*
 * Writes numbered catalogue messages, and finished XML lines, to one writer. The static msg reads
 * the process-wide console pStdOut once and hands its arguments as a va_list to the instance msg.
 * That msg formats from the catalogue as it stands at this moment and, in XML mode, wraps the text
 * in a Message element. xmlMsg skips both steps.
 */
#include "service_frame/StdOut.h"

#include <sstream>
#include <utility>

#include "vorn/log/Logger.h"
#include "vorn/text/DataConverter.h"
#include "vorn/xml/XmlBuilder.h"
#include "vorn/xml/XmlElement.h"

vorn::GlobalPointer<vorn::Pointer<StdOut>> StdOut::pStdOut;

StdOut::StdOut(bool asXml, Catalogue& messageCatalogue)
    : StdOut(asXml, messageCatalogue,
             vorn::DynamicPointer<vorn::LoggerWriter>(new vorn::DefaultLoggerWriter())) {}

StdOut::StdOut(bool asXml, Catalogue& messageCatalogue, vorn::Pointer<vorn::LoggerWriter> loggerWriter)
    : writer(std::move(loggerWriter)), xmlMessages(asXml), catalogue(messageCatalogue) {}

StdOut::~StdOut() = default;

void StdOut::msg(MessageType type, unsigned int id, ...) {
    // Read once into a local, so that the null check and the call use the same console even if
    // another thread replaces pStdOut in between.
    vorn::Pointer<StdOut> out = pStdOut.get();
    if (out.isNull()) {
        return;
    }
    va_list arguments;
    // Every path after va_start must reach va_end, so the catch ends the list before it rethrows.
    va_start(arguments, id);
    try {
        out->msg(type, id, arguments);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    va_end(arguments);
}

void StdOut::msg(MessageType type, unsigned int id, va_list arguments) {
    // Formatting happens here, on the caller's thread; only the write of the finished line is locked.
    std::string text = vorn::Nls::msgVl(catalogue.get(), id, arguments);
    std::string line = xmlMessages ? toXmlLine(type, id, text) : text;
    writer->writeMsg(vorn::Logger::OFF, line);
}

void StdOut::xmlMsg(std::string text) {
    writer->writeMsg(vorn::Logger::OFF, text);
}

std::string StdOut::toXmlLine(unsigned int type, unsigned int id, const std::string& text) {
    vorn::Pointer<vorn::XmlElement> element(
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement("Message")));
    // The id is padded to four digits with zeros: 11 becomes "0011", and 1234 stays "1234".
    element->addAttribute("Id", vorn::DataConverter::padLeft(vorn::DataConverter::toStr(id), '0', 4));
    element->addAttribute("Type", vorn::DataConverter::toStr(type));
    // The builder escapes the text: a<b&c comes out as a&lt;b&amp;c.
    element->addValue(text);
    std::ostringstream stream;
    vorn::XmlBuilder(element).build(stream);
    return stream.str();
}

// One request line through the protocol front end with the real vocabulary, the service replaced by
// the recording service of the unit tests (it answers with the request's own object). Every line gets
// one answer line, a Response, and only an answer without errors stands for an executed command. An
// object that was answered is sent again as the client would send it back: it must be accepted, and
// after one pass its written form no longer changes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "tests/support/RecordingService.h"
#include "vorn/core/Exception.h"
#include "vorn/core/VornNls.h"
#include "vorn/xml/XmlAttribute.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/vocabulary/XmlHandler.h"

namespace {

class SilentHandler : public XmlHandler {
public:
    explicit SilentHandler(ZelServiceInterface& service) : XmlHandler(service) { fromSocket = true; }

protected:
    void response(std::string&) override {}
};

struct Answer {
    vorn::Pointer<vorn::XmlElement> response;
    bool errors = true;
};

Answer execute(SilentHandler& handler, const std::string& request) {
    std::string line = handler.executeXml(request);
    fuzz::check(!line.empty(), "no answer", request);
    Answer answer;
    try {
        answer.response = fuzz::parse(line)->getMainElement();
    } catch (const vorn::Exception& e) {
        fuzz::fail("the answer does not parse", std::string(e.what()) + "\n" + line);
    }
    fuzz::check(answer.response->getName() == "Response", "the answer is no Response", line);
    vorn::Pointer<vorn::XmlAttribute> errors = answer.response->getAttribute("Errors");
    fuzz::check(!errors.isNull() && (errors->getValue() == "0" || errors->getValue() == "1"), "Errors flag",
                line);
    answer.errors = errors->getValue() == "1";
    return answer;
}

// The request again, with the answered object in place of its children.
std::string resend(vorn::Pointer<vorn::XmlElement> request, vorn::Pointer<vorn::XmlElement> object) {
    vorn::Pointer<vorn::XmlElement> copy =
        vorn::DynamicPointer<vorn::XmlElement>(new vorn::XmlElement(request->getName()));
    vorn::XmlAttributeIterator attributes = request->getAttributeIterator();
    while (attributes.hasMore()) {
        vorn::Pointer<vorn::XmlAttribute> attribute = attributes.next();
        copy->addAttribute(attribute->getName(), attribute->getValue());
    }
    copy->addElement(object);
    return fuzz::line(copy);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vorn::VornNls::pNls = vorn::DynamicPointer<vorn::Nls>(new vorn::VornNls(vorn::LanguageCode("EN")));
    ZelNls::pNls = vorn::DynamicPointer<vorn::Nls>(new ZelNls(vorn::LanguageCode("EN")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string request = fuzz::text(data, size);
    RecordingService service;
    SilentHandler handler(service);
    Answer answer = execute(handler, request);
    size_t calls = service.getCalls().size();
    fuzz::check(calls <= 1 && (answer.errors || calls == 1), "one command per executed request", request);
    vorn::Pointer<vorn::XmlElement> object = answer.response->getFirstElement();
    if (answer.errors || object.isNull()) {
        return 0;
    }
    vorn::Pointer<vorn::XmlElement> sent = fuzz::parse(request)->getMainElement();
    std::string second = resend(sent, object);
    Answer again = execute(handler, second);
    fuzz::check(!again.errors, "the answered object is refused", second + "\n" + fuzz::line(again.response));
    std::string third = resend(sent, again.response->getFirstElement());
    Answer last = execute(handler, third);
    fuzz::check(fuzz::line(last.response) == fuzz::line(again.response), "the answered object keeps changing",
                fuzz::line(again.response) + "\n" + fuzz::line(last.response));
    return 0;
}

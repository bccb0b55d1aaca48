// The XML parser on any bytes: it either returns a document or throws one of its own exceptions
// (a header whose version or standalone text does not convert passes the converter's exception).
// A document it returns is written again by the builder, as the services write what they read, and
// that text must parse; after one pass the text no longer changes (values that only the parser's
// trimming alters are settled then).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "vorn/core/Exception.h"
#include "vorn/core/VornNls.h"
#include "vorn/text/DataConverterException.h"
#include "vorn/xml/XmlParserException.h"

namespace {

std::string write(vorn::Pointer<vorn::XmlElement> main, bool formated) {
    vorn::Pointer<vorn::XmlDocument> document =
        vorn::DynamicPointer<vorn::XmlDocument>(new vorn::XmlDocument(main));
    return fuzz::build(document, formated);
}

// Parses what the builder wrote; the builder writes only what the parser reads.
vorn::Pointer<vorn::XmlElement> reread(const std::string& written) {
    try {
        return fuzz::parse(written)->getMainElement();
    } catch (const vorn::Exception& e) {
        fuzz::fail("the builder's text does not parse", std::string(e.what()) + "\n" + written);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vorn::VornNls::pNls = vorn::DynamicPointer<vorn::Nls>(new vorn::VornNls(vorn::LanguageCode("EN")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vorn::Pointer<vorn::XmlDocument> document;
    try {
        document = fuzz::parse(fuzz::text(data, size));
    } catch (const vorn::XmlParserException&) {
        return 0;
    } catch (const vorn::DataConverterException&) {
        return 0;
    }
    vorn::Pointer<vorn::XmlElement> main = document->getMainElement();
    fuzz::check(!main.isNull(), "a parsed document without a main element");
    for (bool formated : {false, true}) {
        std::string first = write(main, formated);
        std::string second = write(reread(first), formated);
        std::string third = write(reread(second), formated);
        fuzz::check(second == third, "written text changes on every pass", second + "\n" + third);
    }
    return 0;
}

/*
 * Builds the fixed message-22 answer with detail "line too long", serialized as XML text.
 */
#include "zelservice/frame/RequestLine.h"

#include <sstream>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlBuilder.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/vocabulary/ResponseDto.h"

std::string lineTooLongAnswer() {
    ResponseDto answer(ZelNls::COMMAND_NOT_SUCCESSFUL, "line too long");
    std::ostringstream out;
    vorn::XmlBuilder(answer.toXml()).build(out);
    return out.str();
}

/*
 * Formats the catalogue's missing-element message with the element's name, so callers can catch it
 * as any ZelXmlException.
 */
#include "zel_client/errors/ZelXmlElementMissingException.h"

#include "zel_client/errors/ZelNls.h"

namespace zel_client {

ZelXmlElementMissingException::ZelXmlElementMissingException(std::string name)
    : ZelXmlException(ZelNls::msg(ZelNls::XML_ELEMENT_MISSING, name.c_str())) {}

ZelXmlElementMissingException::~ZelXmlElementMissingException() = default;

} // namespace zel_client

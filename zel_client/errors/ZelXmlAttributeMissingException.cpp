/*
 * Formats the catalogue's missing-attribute message with the attribute's name and passes it up
 * through ZelXmlException as the fault text.
 */
#include "zel_client/errors/ZelXmlAttributeMissingException.h"

#include "zel_client/errors/ZelNls.h"

namespace zel_client {

ZelXmlAttributeMissingException::ZelXmlAttributeMissingException(std::string name)
    : ZelXmlException(ZelNls::msg(ZelNls::XML_ATTRIBUTE_MISSING, name.c_str())) {}

ZelXmlAttributeMissingException::~ZelXmlAttributeMissingException() = default;

} // namespace zel_client

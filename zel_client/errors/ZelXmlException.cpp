/*
 * Passes an already formatted text to ClientException by move; the subclasses build that text.
 */
#include "zel_client/errors/ZelXmlException.h"

#include <utility>

namespace zel_client {

ZelXmlException::ZelXmlException(std::string text) : vorn::ClientException(std::move(text)) {}

ZelXmlException::~ZelXmlException() = default;

} // namespace zel_client

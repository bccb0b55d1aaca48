#include "zelservice/catalogues/ZelException.h"

#include <utility>

#include "zelservice/catalogues/ZelNls.h"

ZelException::ZelException(unsigned int messageNumber) : messageId(messageNumber) {}

ZelException::ZelException(unsigned int messageNumber, std::string detail)
    : vorn::Exception(std::move(detail)), messageId(messageNumber) {}

ZelException::~ZelException() = default;

std::string ZelException::getMessage() const {
    // The detail always goes along, even when empty: a text may have a place holder in one language
    // only (message 7), and none may be formatted without its argument.
    std::string detail = vorn::Exception::getMessage();
    return ZelNls::msg(messageId, detail.c_str());
}

#include "zelservice/vocabulary/ZelException.h"

#include <utility>

#include "zelservice/vocabulary/ZelNls.h"

ZelException::ZelException(unsigned int messageId) : messageId(messageId) {}

ZelException::ZelException(unsigned int messageId, std::string detail)
    : vorn::Exception(std::move(detail)), messageId(messageId) {}

ZelException::~ZelException() = default;

std::string ZelException::getMessage() const {
    // The detail always goes along, even when empty: a text may have a place holder in one language
    // only (message 7), and none may be formatted without its argument.
    std::string detail = vorn::Exception::getMessage();
    return ZelNls::msg(messageId, detail.c_str());
}

#include "vandrelservice/VandrelException.h"

#include <utility>

#include "vandrelservice/VandrelNls.h"

VandrelException::VandrelException(unsigned int id) : messageId(id) {}

VandrelException::VandrelException(unsigned int id, std::string text)
    : vorn::Exception(std::move(text)), messageId(id) {}

VandrelException::~VandrelException() = default;

std::string VandrelException::getMessage() const {
    // The text always goes along, even when empty: message 6 has a place holder in German and Dutch
    // only, and no text may be formatted without its argument.
    std::string text = vorn::Exception::getMessage();
    return VandrelNls::msg(messageId, text.c_str());
}

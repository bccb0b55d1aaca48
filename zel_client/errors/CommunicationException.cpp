/*
 * Makes a communication failure's text from a library catalogue message.
 */
#include "zel_client/errors/CommunicationException.h"

#include "vorn/core/VornNls.h"

namespace vorn {

namespace {
const unsigned int COMMUNICATION_ERROR = 53;
}

// The failure's text goes to VornNls::msg as that message's argument.
CommunicationException::CommunicationException(std::string text)
    : ClientException(VornNls::msg(COMMUNICATION_ERROR, text.c_str())) {}

CommunicationException::~CommunicationException() = default;

} // namespace vorn

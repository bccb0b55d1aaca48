#pragma once

#include <string>

#include "vorn/core/Exception.h"

namespace vorn {

// Base of every fault the client side of a connection detects. Each subclass fixes its text when it
// is made, in the catalogue language of that moment.
class ClientException : public Exception {
public:
    // No text (for a subclass that makes its text in getMessage()).
    ClientException();
    // The library catalogue's message of that number as it stands, nothing filled in.
    explicit ClientException(unsigned int messageId);
    // The text unchanged.
    explicit ClientException(std::string text);
    ~ClientException() override;
};

} // namespace vorn

#pragma once

#include <string>

#include "vorn/core/Exception.h"

// A failure of ZelService: a catalogue message number plus an optional detail text that fills the
// message's place holder. The text is composed in the language of the moment it is read.
class ZelException : public vorn::Exception {
public:
    explicit ZelException(unsigned int messageId);
    ZelException(unsigned int messageId, std::string detail);
    ~ZelException() override;

    unsigned int getMessageId() const { return messageId; }

    std::string getMessage() const override;

private:
    unsigned int messageId;
};

#pragma once

#include <string>

#include "vorn/core/Exception.h"

// A failure of VandrelService: a catalogue message number plus an optional text that fills the
// message's place holder. The text is composed in the language of the moment it is read.
class VandrelException : public vorn::Exception {
public:
    explicit VandrelException(unsigned int id);
    VandrelException(unsigned int id, std::string text);
    ~VandrelException() override;

    unsigned int getMessageId() const { return messageId; }

    std::string getMessage() const override;

private:
    unsigned int messageId;
};

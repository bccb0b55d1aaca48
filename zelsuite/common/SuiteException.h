#pragma once

#include <cstdint>
#include <string>

#include "vorn/Exception.h"

// A failure of ZelSuite: a message number of the suite catalogue plus an optional text that fills the
// message's place holder. The text is composed in the language of the moment it is read.
class SuiteException : public vorn::Exception {
public:
    explicit SuiteException(unsigned int id);
    SuiteException(unsigned int id, std::string text);
    ~SuiteException() override;

    unsigned int getMessageId() const { return messageId; }

    std::string getMessage() const override;

private:
    uint32_t messageId;
};

#include "zelsuite/common/SuiteException.h"

#include <utility>

#include "zelsuite/common/SuiteNls.h"

SuiteException::SuiteException(unsigned int id) : messageId(id) {}

SuiteException::SuiteException(unsigned int id, std::string text)
    : vorn::Exception(std::move(text)), messageId(id) {}

SuiteException::~SuiteException() = default;

std::string SuiteException::getMessage() const {
    // The text always goes along as the argument, even when empty: a message may have its place holder
    // in one language only (79), and the text itself is never read as a format.
    std::string text = vorn::Exception::getMessage();
    return SuiteNls::msg(messageId, text.c_str());
}

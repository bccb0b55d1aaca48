#pragma once

#include "vorn/core/Exception.h"

#include <string>

namespace vorn {

// A text that could not be read as the named type ("bool", "unsigned long" or "long").
class DataConverterException : public Exception {
public:
    // value: the text exactly as the caller passed it.
    DataConverterException(std::string type, std::string value);
    ~DataConverterException() override;

    std::string getType() const { return type; }
    std::string getValue() const { return value; }

    std::string getMessage() const override;

private:
    std::string type;
    std::string value;
};

} // namespace vorn

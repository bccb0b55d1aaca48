/*
 * Builds the conversion exception from a VornNls message and appends the offending text and the
 * type to it, for example "... ('abc' -> long)".
 */
#include "vorn/text/DataConverterException.h"

#include "vorn/core/VornNls.h"

#include <utility>

namespace vorn {

DataConverterException::DataConverterException(std::string typeName, std::string text)
    : Exception(VornNls::msg(9)), type(std::move(typeName)), value(std::move(text)) {}

DataConverterException::~DataConverterException() = default;

std::string DataConverterException::getMessage() const {
    return Exception::getMessage() + " ('" + value + "' -> " + type + ")";
}

} // namespace vorn

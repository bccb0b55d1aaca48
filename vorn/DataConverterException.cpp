/*
 * Carries a type name and a value and appends them to the catalogue message as ('value' -> type),
 * e.g. " ('abc' -> int)".
 */
#include "vorn/DataConverterException.h"

#include "vorn/VornNls.h"

#include <utility>

namespace vorn {

DataConverterException::DataConverterException(std::string type, std::string value)
    : Exception(VornNls::msg(9)), type(std::move(type)), value(std::move(value)) {}

DataConverterException::~DataConverterException() = default;

std::string DataConverterException::getMessage() const {
    return Exception::getMessage() + " ('" + value + "' -> " + type + ")";
}

} // namespace vorn

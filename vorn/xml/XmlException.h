#pragma once

#include <string>

#include "vorn/core/Exception.h"

namespace vorn {

// Base of every exception of the XML library.
class XmlException : public Exception {
public:
    explicit XmlException(std::string message);
};

// A lookup by name found several children, or a tag already has an attribute of that name.
class XmlNameNotUniqueException : public XmlException {
public:
    explicit XmlNameNotUniqueException(std::string name);

    std::string getName() const;

private:
    std::string name;
};

} // namespace vorn

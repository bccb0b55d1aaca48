#pragma once

#include <string>

#include "zel_client/errors/ClientException.h"

namespace zel_client {

// A function group ("Power", "Control", ...) that the digital system lacks.
class ZelFunctionGroupNotSupportedException : public vorn::ClientException {
public:
    explicit ZelFunctionGroupNotSupportedException(std::string group);
    ~ZelFunctionGroupNotSupportedException() override;
};

} // namespace zel_client

#pragma once

#include <string>

#include "service_frame/ConfigMeta.h"
#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"

// The configuration file of a service: an XML document beside the program whose root is Config.
// Both services read it alike and tell its failures each in its own words, so the reading says
// which step failed and the service throws its own exception for it.

// The file's path: the program's folder, ConfigFileName or else the program's name, and ".xml".
std::string configFilePath(const std::string& programPath, const ConfigMeta& meta);

// What kept the root from being read.
enum class ConfigRootFailure { NONE, OPEN, READ, NO_CONFIG };

// Parses the file and gives its Config root. A file that does not open, whose reading fails or whose
// root is no Config gives null and says so in failure; a text that is no XML throws the parser's
// exception as it is.
vorn::Pointer<vorn::XmlElement> readConfigRoot(const std::string& fileName, ConfigRootFailure& failure);

// The same, a failure thrown as the service's exception: the message openId with the file's name,
// readId, or noConfigId.
template <class ServiceException>
vorn::Pointer<vorn::XmlElement> readConfigRoot(const std::string& fileName, unsigned int openId,
                                               unsigned int readId, unsigned int noConfigId) {
    ConfigRootFailure failure = ConfigRootFailure::NONE;
    vorn::Pointer<vorn::XmlElement> root = readConfigRoot(fileName, failure);
    switch (failure) {
    case ConfigRootFailure::OPEN:
        throw ServiceException(openId, fileName);
    case ConfigRootFailure::READ:
        throw ServiceException(readId);
    case ConfigRootFailure::NO_CONFIG:
        throw ServiceException(noConfigId);
    case ConfigRootFailure::NONE:
        break;
    }
    return root;
}

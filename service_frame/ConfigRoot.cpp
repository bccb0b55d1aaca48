/*
 * Finds the configuration file's path and reads its Config root. Each failure is reported as a
 * ConfigRootFailure value instead of an exception, so the header's template can throw each
 * service's own exception.
 */
#include "service_frame/ConfigRoot.h"

#include <fstream>
#include <ios>

#include "vorn/text/SplitPath.h"
#include "vorn/xml/XmlDocument.h"
#include "vorn/xml/XmlParser.h"

std::string configFilePath(const std::string& programPath, const ConfigMeta& meta) {
    vorn::SplitPath path(programPath);
    std::string name = meta.getConfigFileName();
    if (!name.empty()) {
        path.setFileName(name);
    }
    path.setExtension("xml");
    return path.getFullPath();
}

vorn::Pointer<vorn::XmlElement> readConfigRoot(const std::string& fileName, ConfigRootFailure& failure) {
    // Overwrites whatever the caller passed, so NONE holds on the success path.
    failure = ConfigRootFailure::NONE;
    std::ifstream file;
    // With this mask, failures to open or read the file become std::ios_base::failure, which is
    // caught below as OPEN or READ.
    file.exceptions(std::ios_base::failbit | std::ios_base::badbit | std::ios_base::eofbit);
    try {
        file.open(fileName);
    } catch (const std::ios_base::failure&) {
        failure = ConfigRootFailure::OPEN;
        return vorn::Pointer<vorn::XmlElement>();
    }
    vorn::Pointer<vorn::XmlDocument> document;
    try {
        vorn::XmlParser parser;
        document = parser.parse(file);
    } catch (const std::ios_base::failure&) {
        failure = ConfigRootFailure::READ;
        return vorn::Pointer<vorn::XmlElement>();
    }
    vorn::Pointer<vorn::XmlElement> root = document->getMainElement();
    // A document without a main element is treated like a root of another name.
    if (root.isNull() || root->getName() != "Config") {
        failure = ConfigRootFailure::NO_CONFIG;
        return vorn::Pointer<vorn::XmlElement>();
    }
    return root;
}

#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "vorn/Logger.h"
#include "vorn/Pointer.h"
#include "vorn/XmlElement.h"
#include "zel_client/CfgSystem.h"

// One ZelService the suite connects to: a Service element of the suite file's Services list.
class CfgSuiteService : public zel_client::CfgSystem {
public:
    // Reads the element; a missing value keeps its default (off, "localhost", 51400).
    explicit CfgSuiteService(vorn::Pointer<vorn::XmlElement> element);
    ~CfgSuiteService() override;

    // A new Service element with Enabled, Host and Port.
    vorn::Pointer<vorn::XmlElement> toXml() override;

    bool isEnabled() const { return enabled; }
    void setEnabled(bool value) { enabled = value; }
    std::string getHost() const { return host; }
    void setHost(std::string value) { host = std::move(value); }
    uint32_t getPort() const { return port; }
    void setPort(uint32_t value) { port = value; }

private:
    void parseXml(vorn::Pointer<vorn::XmlElement> element);

    static vorn::Logger logger;

    bool enabled;
    std::string host;
    uint32_t port;
};

#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/ConfigProtocols.h"
#include "zelservice/vocabulary/ConfigSystem.h"

// The Velmora element: the settings of one USB command station. Values are stored unchecked; the
// station judges them where it uses them.
class ConfigVelmora : public ConfigSystem {
public:
    ConfigVelmora();
    ~ConfigVelmora() override;

    bool isEnabled() const { return copyOf(enabled); }
    uint32_t getPort() const { return copyOf(port); }
    // Milliseconds a short circuit must last before track power goes off.
    uint32_t getShortCircuitDelay() const { return copyOf(shortCircuitDelay); }
    std::string getDefaultLocoProtocol() const { return copyOf(defaultLocoProtocol); }
    std::string getDefaultDecoderProtocol() const { return copyOf(defaultDecoderProtocol); }
    ConfigProtocols& getConfigProtocols() { return protocols; }
    bool isSaveDecoderStates() const { return copyOf(saveDecoderStates); }

protected:
    void read(vorn::Pointer<vorn::XmlElement> element) override;
    vorn::Pointer<vorn::XmlElement> write() override;
    void shareLock(const std::shared_ptr<std::shared_mutex>& treeLock) override;

private:
    bool enabled;
    uint32_t port;
    uint32_t shortCircuitDelay;
    std::string defaultLocoProtocol;
    std::string defaultDecoderProtocol;
    ConfigProtocols protocols;
    bool saveDecoderStates;
};

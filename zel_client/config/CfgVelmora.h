#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zel_client/config/CfgSystem.h"
#include "zel_client/config/CfgVelmoraProtocols.h"

namespace zel_client {

// The configuration of a Velmora command station: whether the service starts it, its USB device, the
// short-circuit delay, the default protocols, whether accessory states are saved, and the track
// format settings. The values go to the service unchanged; what they do is the service's business.
class CfgVelmora : public CfgSystem {
public:
    // Reads the Velmora element; vorn::NullPointerException for a null element. Without a Protocols
    // child the format settings stay at their defaults.
    explicit CfgVelmora(vorn::Pointer<vorn::XmlElement> element);
    ~CfgVelmora() override;

    // Sets the station's own values to their defaults, reads the element's children over them and
    // hands its Protocols child (null when there is none) to the format settings.
    void parseXml(vorn::Pointer<vorn::XmlElement> element);

    bool isEnabled() const { return enabled; }
    unsigned int getPort() const { return port; }
    unsigned int getShortCircuitDelay() const { return shortCircuitDelay; }
    std::string getDefaultLocoProtocol() const { return defaultLocoProtocol; }
    std::string getDefaultDecoderProtocol() const { return defaultDecoderProtocol; }
    bool isSaveDecoderStates() const { return saveDecoderStates; }
    // The held object itself: changes made through it are written with the station.
    CfgVelmoraProtocols& getProtocols() { return protocols; }

    // Stored as given; nothing is checked.
    void setEnabled(bool on) { enabled = on; }
    void setPort(unsigned int number) { port = number; }
    void setShortCircuitDelay(unsigned int delay) { shortCircuitDelay = delay; }
    void setDefaultLocoProtocol(std::string id) { defaultLocoProtocol = std::move(id); }
    void setDefaultDecoderProtocol(std::string id) { defaultDecoderProtocol = std::move(id); }
    void setSaveDecoderStates(bool on) { saveDecoderStates = on; }

    // A new Velmora element without attributes.
    vorn::Pointer<vorn::XmlElement> toXml() override;

private:
    bool enabled;
    uint32_t port;
    uint32_t shortCircuitDelay;
    std::string defaultLocoProtocol;
    std::string defaultDecoderProtocol;
    bool saveDecoderStates;
    CfgVelmoraProtocols protocols;
};

} // namespace zel_client

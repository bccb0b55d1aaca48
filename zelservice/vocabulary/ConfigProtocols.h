#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>

#include "vorn/core/Pointer.h"
#include "vorn/xml/XmlElement.h"
#include "zelservice/vocabulary/ConfigDccFormat.h"
#include "zelservice/vocabulary/ConfigMfxFormat.h"
#include "zelservice/vocabulary/ConfigMotorolaFormat.h"
#include "zelservice/vocabulary/ConfigNode.h"

// The Protocols element of the command station: the refresh cycle and one object per track format.
class ConfigProtocols : public ConfigNode {
public:
    ConfigProtocols();
    ~ConfigProtocols() override;

    // 1 always, 2 above the limit: when Motorola packets take the station's short data form.
    uint32_t getShortRefresh() const { return copyOf(shortRefresh); }
    uint32_t getShortRefreshLimit() const { return copyOf(shortRefreshLimit); }
    // The encoders keep these references for as long as the station runs.
    ConfigMotorolaFormat& getConfigMotorolaFormat() { return motorola; }
    ConfigDccFormat& getConfigDccFormat() { return dcc; }
    ConfigMfxFormat& getConfigMfxFormat() { return mfx; }

protected:
    void read(vorn::Pointer<vorn::XmlElement> element) override;
    vorn::Pointer<vorn::XmlElement> write() override;
    void shareLock(const std::shared_ptr<std::shared_mutex>& treeLock) override;

private:
    uint32_t shortRefresh;
    uint32_t shortRefreshLimit;
    ConfigMotorolaFormat motorola;
    ConfigDccFormat dcc;
    ConfigMfxFormat mfx;
};

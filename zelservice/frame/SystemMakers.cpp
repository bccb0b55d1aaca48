#include "zelservice/frame/SystemMakers.h"

#include <string>
#include <utility>

#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/signal/Velmora.h"
#include "zelservice/systems/Hsi88.h"
#include "zelservice/vocabulary/ConfigHsi88.h"

SystemMakers::SystemMakers() = default;

SystemMakers SystemMakers::standard() {
    SystemMakers table;
    table.enter(VELMORA, [](vorn::Pointer<ConfigSystem> config, uint32_t systemId) {
        return vorn::Pointer<DigitalSystem>(vorn::DynamicPointer<Velmora>(new Velmora(config, systemId)));
    });
    table.enter(HSI88, [](vorn::Pointer<ConfigSystem> config, uint32_t systemId) {
        return vorn::Pointer<DigitalSystem>(
            vorn::DynamicPointer<Hsi88>(new Hsi88(vorn::Pointer<ConfigHsi88>(config), systemId)));
    });
    return table;
}

void SystemMakers::enter(DigitalSystem::SystemType type, Maker maker) {
    makers[type] = std::move(maker);
}

std::vector<DigitalSystem::SystemType> SystemMakers::getTypes() const {
    std::vector<DigitalSystem::SystemType> types;
    for (const auto& maker : makers)
        types.push_back(maker.first);
    return types;
}

vorn::Pointer<DigitalSystem> SystemMakers::make(vorn::Pointer<ConfigSystem> config, uint32_t systemId) const {
    auto found = makers.find(config->getSystemType());
    if (found == makers.end()) {
        throw ZelException(ZelNls::CONFIGFILE_ERROR,
                           "System " + std::to_string(systemId) +
                               ": this program has no digital system of type " +
                               std::to_string(static_cast<unsigned int>(config->getSystemType())) + ".");
    }
    return found->second(config, systemId);
}

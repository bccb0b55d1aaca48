#include "vandrelservice/Emulator.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "vandrelservice/VandrelException.h"
#include "vandrelservice/VandrelNls.h"
#include "vorn/Exception.h"
#include "zel_client/DigitalSystem.h"
#include "zelservice/vocabulary/StdOut.h"

using vorn::Pointer;

namespace {

// A new counted array holding the bytes.
Pointer<char> bytesOf(const char* bytes, size_t length) {
    char* copy = new char[length == 0 ? 1 : length];
    std::memcpy(copy, bytes, length);
    return vorn::DynamicPointer<char>(copy, static_cast<int32_t>(length));
}

} // namespace

Emulator::Emulator(ConfigEmulator& config, Pointer<zel_client::ZelService> zelService,
                   Pointer<Vandrel> vandrel)
    : configEmulator(config), zelService(std::move(zelService)), vandrel(std::move(vandrel)),
      haltModusChanged(false), attached(false) {
    Pointer<zel_client::DigitalSystem> system = findSystem(configEmulator.getConfigFgPower());
    if (!system.isNull()) {
        fgPower = system->getFunctionGroupPower();
    }
    system = findSystem(configEmulator.getConfigFgControl());
    if (!system.isNull()) {
        fgControl = system->getFunctionGroupControl();
    }
    system = findSystem(configEmulator.getConfigFgSwitch());
    if (!system.isNull()) {
        fgSwitch = system->getFunctionGroupSwitch();
    }
    system = findSystem(configEmulator.getConfigFgFeedback());
    if (!system.isNull()) {
        fgFeedback = system->getFunctionGroupFeedback();
    }
    if (!fgControl.isNull()) {
        configLocoProtocols();
    }
    if (!fgSwitch.isNull()) {
        configDecoderProtocols();
    }
}

Emulator::~Emulator() {
    if (attached) {
        detach();
    }
}

Pointer<zel_client::DigitalSystem> Emulator::findSystem(ConfigFunctionGroup& group) {
    unsigned int systemId = group.getSystemId();
    if (systemId == 0) {
        return Pointer<zel_client::DigitalSystem>();
    }
    Pointer<zel_client::DigitalSystem> system = zelService->getDigitalSystem(systemId);
    return system->isActive() ? system : Pointer<zel_client::DigitalSystem>();
}

void Emulator::attach() {
    attached = true;
    try {
        vandrel->addListener(vorn::StaticPointer<VandrelListener>(this));
        if (!fgPower.isNull()) {
            fgPower->addListener(vorn::StaticPointer<zel_client::FunctionGroupPowerListener>(this));
        }
    } catch (...) {
        detach();
        throw;
    }
}

void Emulator::detach() {
    // The link first: once its removal returns, no byte is being handled and none will be.
    vandrel->removeListener(vorn::StaticPointer<VandrelListener>(this));
    if (!fgPower.isNull()) {
        fgPower->removeListener(vorn::StaticPointer<zel_client::FunctionGroupPowerListener>(this));
    }
    attached = false;
}

void Emulator::notifyData(Pointer<char>, unsigned int) {}

void Emulator::notifyEventBreak(bool) {}

void Emulator::notifyEventClientOpened() {}

void Emulator::notifyEventClientClosed() {}

void Emulator::notifyPowerChanged(bool) {}

void Emulator::notifyShortCircuit(bool) {}

bool Emulator::isTrackPower() {
    if (zelService->isConnectionClosed()) {
        fgPower->queryPower();
    }
    return fgPower->isPower();
}

bool Emulator::isTrackPowerOn() {
    try {
        return isTrackPower();
    } catch (const vorn::Exception&) {
        return false;
    }
}

void Emulator::switchTrackPower(bool on) {
    if (zelService->isConnectionClosed()) {
        fgPower->sendPower(on);
    } else {
        fgPower->setPower(on);
    }
}

template <class P, class Lookup>
void Emulator::fillProtocols(ConfigProtocolMapping& mapping, std::map<uint32_t, Pointer<P>>& protocols,
                             Lookup lookup) {
    for (const ConfigProtocolMapping::AddressRange& range : mapping.getRanges()) {
        try {
            Pointer<P> protocol = lookup(range.protocol);
            // Addresses above the protocol's highest are refused by the lookups anyway; counting up to
            // the last one stored, and no further, keeps the loop from wrapping.
            uint32_t last = std::min(range.max, protocol->getMaxAddress());
            if (range.min > last) {
                continue;
            }
            for (uint32_t address = range.min;; ++address) {
                protocols[address] = protocol;
                if (address == last) {
                    break;
                }
            }
        } catch (const vorn::Exception& e) {
            StdOut::msg(StdOut::ERROR, VandrelNls::PROTOCOL_MAPPING_ERROR, e.what());
        }
    }
    for (const ConfigProtocolMapping::AddressEntry& entry : mapping.getAddresses()) {
        try {
            protocols[entry.first] = lookup(entry.second);
        } catch (const vorn::Exception& e) {
            StdOut::msg(StdOut::ERROR, VandrelNls::PROTOCOL_MAPPING_ERROR, e.what());
        }
    }
}

void Emulator::configLocoProtocols() {
    ConfigProtocolMapping& mapping = configEmulator.getConfigFgControl().getConfigProtocolMapping();
    std::string name = mapping.getDefault().empty() ? std::string("M2") : mapping.getDefault();
    defaultLocoProtocol = fgControl->getLocoProtocol(name);
    Pointer<zel_client::FunctionGroupControl> group = fgControl;
    fillProtocols(mapping, locoProtocols,
                  [&group](const std::string& id) { return group->getLocoProtocol(id); });
}

void Emulator::configDecoderProtocols() {
    ConfigProtocolMapping& mapping = configEmulator.getConfigFgSwitch().getConfigProtocolMapping();
    std::string name = mapping.getDefault().empty() ? std::string("M") : mapping.getDefault();
    defaultDecoderProtocol = fgSwitch->getDecoderProtocol(name);
    Pointer<zel_client::FunctionGroupSwitch> group = fgSwitch;
    fillProtocols(mapping, decoderProtocols,
                  [&group](const std::string& id) { return group->getDecoderProtocol(id); });
}

template <class P>
Pointer<P> Emulator::lookupProtocol(const std::map<uint32_t, Pointer<P>>& protocols,
                                    const Pointer<P>& fallback, unsigned int address,
                                    unsigned int missingGroupMessage) {
    Pointer<P> protocol;
    auto found = protocols.find(address);
    if (found != protocols.end()) {
        protocol = found->second;
    }
    if (protocol.isNull()) {
        protocol = fallback;
    }
    if (address == 0) {
        throw VandrelException(VandrelNls::ADDRESS_INVALID);
    }
    // Without the group there is no default protocol to fall back on.
    if (protocol.isNull()) {
        throw VandrelException(missingGroupMessage);
    }
    if (address > protocol->getMaxAddress()) {
        throw VandrelException(VandrelNls::ADDRESS_INVALID);
    }
    return protocol;
}

Pointer<zel_client::LocoProtocol> Emulator::findLocoProtocol(unsigned int address) {
    return lookupProtocol(locoProtocols, defaultLocoProtocol, address, VandrelNls::NO_FG_CONTROL);
}

Pointer<zel_client::LocoDecoder> Emulator::findLocoDecoder(unsigned int address) {
    Pointer<zel_client::LocoProtocol> protocol = findLocoProtocol(address);
    return getFgControl()->getLocoDecoder(protocol, address, false);
}

Pointer<zel_client::DecoderProtocol> Emulator::findDecoderProtocol(unsigned int address) {
    return lookupProtocol(decoderProtocols, defaultDecoderProtocol, address, VandrelNls::NO_FG_SWITCH);
}

Pointer<zel_client::SwitchDecoder> Emulator::findSwitchDecoder(unsigned int address) {
    Pointer<zel_client::DecoderProtocol> protocol = findDecoderProtocol(address);
    return getFgSwitch()->getSwitchDecoder(protocol, address);
}

Pointer<zel_client::FunctionGroupPower> Emulator::getFgPower() {
    if (fgPower.isNull()) {
        throw VandrelException(VandrelNls::NO_FG_POWER);
    }
    return fgPower;
}

Pointer<zel_client::FunctionGroupControl> Emulator::getFgControl() {
    if (fgControl.isNull()) {
        throw VandrelException(VandrelNls::NO_FG_CONTROL);
    }
    return fgControl;
}

Pointer<zel_client::FunctionGroupSwitch> Emulator::getFgSwitch() {
    if (fgSwitch.isNull()) {
        throw VandrelException(VandrelNls::NO_FG_SWITCH);
    }
    return fgSwitch;
}

Pointer<zel_client::FunctionGroupFeedback> Emulator::getFgFeedback() {
    if (fgFeedback.isNull()) {
        throw VandrelException(VandrelNls::NO_FG_FEEDBACK);
    }
    return fgFeedback;
}

bool Emulator::isHaltModus() {
    return !fgControl.isNull() && fgControl->isHaltModus();
}

void Emulator::setHaltModus(bool on) {
    if (fgControl.isNull() || fgControl->isHaltModus() == on) {
        return;
    }
    fgControl->setHaltModus(on);
    haltModusChanged = true;
}

bool Emulator::isHaltModusChanged() {
    return haltModusChanged.exchange(false);
}

void Emulator::sendData(Pointer<char> data) {
    vandrel->write(data, static_cast<unsigned int>(data.size()));
}

void Emulator::sendData(const char* text) {
    sendData(bytesOf(text, std::strlen(text)));
}

void Emulator::sendData(char b1, char b2, char b3) {
    const char bytes[] = {b1, b2, b3};
    sendData(bytesOf(bytes, sizeof bytes));
}

void Emulator::sendData(char b1, char b2) {
    const char bytes[] = {b1, b2};
    sendData(bytesOf(bytes, sizeof bytes));
}

void Emulator::sendData(char b) {
    sendData(bytesOf(&b, 1));
}

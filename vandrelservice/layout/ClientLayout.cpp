#include "vandrelservice/layout/ClientLayout.h"

#include <algorithm>
#include <utility>

#include "service_frame/StdOut.h"
#include "vandrelservice/VandrelException.h"
#include "vandrelservice/VandrelNls.h"
#include "vorn/core/Exception.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/FeedbackBus.h"
#include "zel_client/model/Version.h"

using vorn::Pointer;

namespace {

// A locomotive decoder of the client library: each call is the decoder's own.
class ClientLoco : public EmulatedLoco {
public:
    explicit ClientLoco(Pointer<zel_client::LocoDecoder> loco) : decoder(std::move(loco)) {}

    uint32_t getAddress() override { return decoder->getAddress(); }
    std::string getProtocolId() override { return decoder->getProtocol()->getId(); }
    uint32_t getMaxSpeedStep() override { return decoder->getProtocol()->getMaxSpeedStep(); }
    uint32_t getMaxFunctions() override { return decoder->getProtocol()->getMaxFunctions(); }
    uint32_t getSpeedStep() override { return decoder->getSpeedStep(); }
    Direction getDirection() override {
        switch (decoder->getDirection()) {
        case zel_client::LocoDecoder::DIRECTION_FORWARDS:
            return FORWARDS;
        case zel_client::LocoDecoder::DIRECTION_REARWARDS:
            return REARWARDS;
        default:
            return NO_DIRECTION;
        }
    }
    bool isEmergencyStop() override { return decoder->isEmergencyStop(); }
    bool isToggleImpulse() override { return decoder->isToggleImpulse(); }
    uint32_t getFunction(uint32_t number) override { return decoder->getFunction(number); }
    void setSpeedStep(uint32_t step) override { decoder->setSpeedStep(step); }
    void setDirection(Direction direction) override {
        decoder->setDirection(direction == FORWARDS    ? zel_client::LocoDecoder::DIRECTION_FORWARDS
                              : direction == REARWARDS ? zel_client::LocoDecoder::DIRECTION_REARWARDS
                                                       : zel_client::LocoDecoder::DIRECTION_NONE);
    }
    void setToggleImpulse(bool on) override { decoder->setToggleImpulse(on); }
    void setEmergencyStop(bool on) override { decoder->setEmergencyStop(on); }
    void setFunction(uint32_t number, uint32_t value) override { decoder->setFunction(number, value); }

private:
    const Pointer<zel_client::LocoDecoder> decoder;
};

// An accessory decoder of the client library.
class ClientTurnout : public EmulatedTurnout {
public:
    explicit ClientTurnout(Pointer<zel_client::SwitchDecoder> turnout) : decoder(std::move(turnout)) {}

    uint32_t getAddress() override { return decoder->getAddress(); }
    std::string getProtocolId() override { return decoder->getProtocol()->getId(); }
    bool getLastPort(uint32_t& port) override {
        Pointer<unsigned int> last = decoder->getLastPort();
        if (last.isNull()) {
            return false;
        }
        port = *last;
        return true;
    }
    uint32_t getPortState() override { return decoder->getPortState(); }
    void setPort(uint32_t port, uint32_t state, uint32_t timeout) override {
        decoder->setPort(port, state, timeout);
    }

private:
    const Pointer<zel_client::SwitchDecoder> decoder;
};

} // namespace

ClientLayout::ClientLayout(ConfigEmulator& config, Pointer<zel_client::ZelService> service)
    : configEmulator(config), zelService(std::move(service)), haltModusChanged(false), feedbackBytes(0) {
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

ClientLayout::~ClientLayout() = default;

Pointer<zel_client::DigitalSystem> ClientLayout::findSystem(ConfigFunctionGroup& group) {
    unsigned int systemId = group.getSystemId();
    if (systemId == 0) {
        return Pointer<zel_client::DigitalSystem>();
    }
    Pointer<zel_client::DigitalSystem> system = zelService->getDigitalSystem(systemId);
    return system->isActive() ? system : Pointer<zel_client::DigitalSystem>();
}

template <class P, class Lookup>
void ClientLayout::fillProtocols(ConfigProtocolMapping& mapping, std::map<uint32_t, Pointer<P>>& protocols,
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

void ClientLayout::configLocoProtocols() {
    ConfigProtocolMapping& mapping = configEmulator.getConfigFgControl().getConfigProtocolMapping();
    std::string name = mapping.getDefault().empty() ? std::string("M2") : mapping.getDefault();
    defaultLocoProtocol = fgControl->getLocoProtocol(name);
    Pointer<zel_client::FunctionGroupControl> group = fgControl;
    fillProtocols(mapping, locoProtocols,
                  [&group](const std::string& id) { return group->getLocoProtocol(id); });
}

void ClientLayout::configDecoderProtocols() {
    ConfigProtocolMapping& mapping = configEmulator.getConfigFgSwitch().getConfigProtocolMapping();
    std::string name = mapping.getDefault().empty() ? std::string("M") : mapping.getDefault();
    defaultDecoderProtocol = fgSwitch->getDecoderProtocol(name);
    Pointer<zel_client::FunctionGroupSwitch> group = fgSwitch;
    fillProtocols(mapping, decoderProtocols,
                  [&group](const std::string& id) { return group->getDecoderProtocol(id); });
}

template <class P>
Pointer<P> ClientLayout::lookupProtocol(const std::map<uint32_t, Pointer<P>>& protocols,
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

Pointer<zel_client::LocoProtocol> ClientLayout::findLocoProtocol(unsigned int address) {
    return lookupProtocol(locoProtocols, defaultLocoProtocol, address, VandrelNls::NO_FG_CONTROL);
}

Pointer<zel_client::LocoDecoder> ClientLayout::findLocoDecoder(unsigned int address) {
    Pointer<zel_client::LocoProtocol> protocol = findLocoProtocol(address);
    return getFgControl()->getLocoDecoder(protocol, address, false);
}

Pointer<zel_client::DecoderProtocol> ClientLayout::findDecoderProtocol(unsigned int address) {
    return lookupProtocol(decoderProtocols, defaultDecoderProtocol, address, VandrelNls::NO_FG_SWITCH);
}

Pointer<zel_client::SwitchDecoder> ClientLayout::findSwitchDecoder(unsigned int address) {
    Pointer<zel_client::DecoderProtocol> protocol = findDecoderProtocol(address);
    return getFgSwitch()->getSwitchDecoder(protocol, address);
}

Pointer<zel_client::FunctionGroupPower> ClientLayout::getFgPower() {
    if (fgPower.isNull()) {
        throw VandrelException(VandrelNls::NO_FG_POWER);
    }
    return fgPower;
}

Pointer<zel_client::FunctionGroupControl> ClientLayout::getFgControl() {
    if (fgControl.isNull()) {
        throw VandrelException(VandrelNls::NO_FG_CONTROL);
    }
    return fgControl;
}

Pointer<zel_client::FunctionGroupSwitch> ClientLayout::getFgSwitch() {
    if (fgSwitch.isNull()) {
        throw VandrelException(VandrelNls::NO_FG_SWITCH);
    }
    return fgSwitch;
}

Pointer<zel_client::FunctionGroupFeedback> ClientLayout::getFgFeedback() {
    if (fgFeedback.isNull()) {
        throw VandrelException(VandrelNls::NO_FG_FEEDBACK);
    }
    return fgFeedback;
}

Pointer<EmulatedLoco> ClientLayout::locoOf(Pointer<zel_client::LocoDecoder> decoder) {
    return vorn::DynamicPointer<EmulatedLoco>(new ClientLoco(std::move(decoder)));
}

Pointer<EmulatedTurnout> ClientLayout::turnoutOf(Pointer<zel_client::SwitchDecoder> decoder) {
    return vorn::DynamicPointer<EmulatedTurnout>(new ClientTurnout(std::move(decoder)));
}

Pointer<EmulatedLoco> ClientLayout::findLoco(uint32_t address) {
    return locoOf(findLocoDecoder(address));
}

std::string ClientLayout::describeLocoProtocol(uint32_t address) {
    return findLocoProtocol(address)->getDescription();
}

void ClientLayout::stopAllLocos() {
    if (fgControl.isNull()) {
        return;
    }
    fgControl->setEmergencyStop(true);
    fgControl->stopAllLoco();
    fgControl->setEmergencyStop(false);
}

Pointer<EmulatedTurnout> ClientLayout::findTurnout(uint32_t address) {
    return turnoutOf(findSwitchDecoder(address));
}

void ClientLayout::checkTurnoutAddress(uint32_t address) {
    findDecoderProtocol(address);
}

void ClientLayout::readModules(unsigned char first, unsigned char count, bool sinceLastRead,
                               std::vector<unsigned int>& words) {
    readWords(first, count, sinceLastRead, words, nullptr);
}

void ClientLayout::readModulesHeld(unsigned char first, unsigned char count, std::vector<unsigned int>& held,
                                   std::vector<unsigned int>& present) {
    readWords(first, count, true, held, &present);
}

void ClientLayout::readWords(unsigned char first, unsigned char count, bool sinceLastRead,
                             std::vector<unsigned int>& words, std::vector<unsigned int>* present) {
    words.assign(count, 0);
    if (present != nullptr) {
        present->assign(count, 0);
    }
    if (fgFeedback.isNull()) {
        return;
    }
    // The contacts of all busses form one sequence, bus after bus, each from address 1 to its highest.
    Pointer<Pointer<zel_client::FeedbackBus>> busses = fgFeedback->getFeedbackBusses();
    int32_t bus = 0;
    uint32_t contact = 16u * first + 1u;
    auto skipFinishedBusses = [&] {
        while (bus < busses.size() && contact > (*busses[bus])->getMaxAddress()) {
            contact -= (*busses[bus])->getMaxAddress();
            ++bus;
        }
    };
    skipFinishedBusses();
    for (unsigned int module = 0; module < count; ++module) {
        unsigned int word = 0;
        unsigned int presentWord = 0;
        for (int k = 0; k < 16; ++k) {
            unsigned int bit = 0;
            unsigned int presentBit = 0;
            if (bus < busses.size()) {
                Pointer<zel_client::Feedback> feedback = fgFeedback->getFeedback(*busses[bus], contact);
                unsigned int value = sinceLastRead ? feedback->getMaxValue() : feedback->getValue();
                bit = value != 0 ? 1 : 0;
                // Read after the held value: a change between the two reads sets the value before it
                // is told to the listeners, who mark the module anyway.
                if (present != nullptr) {
                    presentBit = feedback->getValue() != 0 ? 1 : 0;
                }
                ++contact;
                skipFinishedBusses();
            }
            word = (word << 1) | bit;
            presentWord = (presentWord << 1) | presentBit;
        }
        words[module] = word;
        if (present != nullptr) {
            (*present)[module] = presentWord;
        }
    }
}

unsigned char ClientLayout::findModulNumberForFeedback(Pointer<zel_client::Feedback> feedback) {
    Pointer<Pointer<zel_client::FeedbackBus>> busses = getFgFeedback()->getFeedbackBusses();
    // By id: a restart of the feedback system makes new bus objects, while the contacts followed since
    // the start keep the ones they were made with.
    const std::string own = feedback->getBus()->getId();
    uint32_t number = 0;
    for (int32_t i = 0; i < busses.size(); ++i) {
        Pointer<zel_client::FeedbackBus> bus = *busses[i];
        if (bus->getId() == own) {
            number += feedback->getAddress();
            break;
        }
        number += bus->getMaxAddress();
    }
    return static_cast<unsigned char>((number - 1) / 16);
}

void ClientLayout::followContacts(unsigned char groups, Pointer<zel_client::FeedbackListener> listener) {
    if (groups == 0 || fgFeedback.isNull()) {
        return;
    }
    const uint32_t wanted = 8u * groups;
    uint32_t handled = 0;
    Pointer<Pointer<zel_client::FeedbackBus>> busses = fgFeedback->getFeedbackBusses();
    for (int32_t i = 0; i < busses.size() && handled < wanted; ++i) {
        Pointer<zel_client::FeedbackBus> bus = *busses[i];
        for (uint32_t address = 1; address <= bus->getMaxAddress() && handled < wanted; ++address) {
            Pointer<zel_client::Feedback> contact = fgFeedback->getFeedback(bus, address);
            contact->addListener(listener);
            followedContacts.push_back(contact);
            ++handled;
        }
    }
    feedbackBytes = handled / 8;
}

void ClientLayout::releaseContacts(Pointer<zel_client::FeedbackListener> listener) {
    for (const Pointer<zel_client::Feedback>& contact : followedContacts) {
        contact->removeListener(listener);
    }
    followedContacts.clear();
    feedbackBytes = 0;
}

bool ClientLayout::isTrackPower() {
    if (zelService->isConnectionClosed()) {
        fgPower->queryPower();
    }
    return fgPower->isPower();
}

bool ClientLayout::isTrackPowerOn() {
    try {
        return isTrackPower();
    } catch (const vorn::Exception&) {
        return false;
    }
}

void ClientLayout::switchTrackPower(bool on) {
    if (zelService->isConnectionClosed()) {
        fgPower->sendPower(on);
    } else {
        fgPower->setPower(on);
    }
}

bool ClientLayout::isHaltModus() {
    return !fgControl.isNull() && fgControl->isHaltModus();
}

void ClientLayout::setHaltModus(bool on) {
    if (fgControl.isNull() || fgControl->isHaltModus() == on) {
        return;
    }
    fgControl->setHaltModus(on);
    haltModusChanged = true;
}

bool ClientLayout::isHaltModusChanged() {
    return haltModusChanged.exchange(false);
}

void ClientLayout::restartAllSystems() {
    zelService->restartAllDigitalSystems();
}

void ClientLayout::queryVersion(std::string& text, uint32_t& number) {
    Pointer<zel_client::Version> version = zelService->queryVersion();
    text = version->text;
    number = version->version;
}

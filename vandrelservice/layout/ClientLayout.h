#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vandrelservice/ConfigEmulator.h"
#include "vandrelservice/ConfigFunctionGroup.h"
#include "vandrelservice/layout/EmulatedLayout.h"
#include "vorn/core/Pointer.h"
#include "zel_client/model/DecoderProtocol.h"
#include "zel_client/model/Feedback.h"
#include "zel_client/model/FeedbackListener.h"
#include "zel_client/model/FunctionGroupControl.h"
#include "zel_client/model/FunctionGroupFeedback.h"
#include "zel_client/model/FunctionGroupPower.h"
#include "zel_client/model/FunctionGroupSwitch.h"
#include "zel_client/model/LocoDecoder.h"
#include "zel_client/model/LocoProtocol.h"
#include "zel_client/model/SwitchDecoder.h"
#include "zel_client/model/ZelService.h"

// The layout over the client library: binds the function groups (Power, Control, Switch, Feedback) of
// the digital systems the configuration names, maps bare decoder addresses to protocols, keeps the halt
// mode's changed flag, reads feedback modules over all busses, and registers a listener with the
// contacts the emulation follows.
//
// The track power is told from what is known: the state the service reported last while the connection
// holds; once the client library knows the connection is closed, that state is stale, and asking or
// switching goes to the service, which fails at once with the communication error.
//
// Threads: the lookups and requests run on the port link's data reader thread; the maps are written
// only by the constructor; the halt mode's changed flag may be asked on any thread; attaching and
// releasing contacts is the emulator's attach and detach.
class ClientLayout : public EmulatedLayout {
public:
    // Binds the groups in the order Power, Control, Switch, Feedback and maps the protocols. An unknown
    // system id, an active system without the configured group or a default protocol the system does
    // not offer leaves the constructor; a system that is not active leaves its group unbound. A
    // mapping entry that fails is reported with message 54 and skipped.
    ClientLayout(ConfigEmulator& config, vorn::Pointer<zel_client::ZelService> service);
    ~ClientLayout() override;

    ClientLayout(const ClientLayout&) = delete;
    ClientLayout& operator=(const ClientLayout&) = delete;

    ConfigEmulator& getConfig() { return configEmulator; }

    // VandrelException 30 for address 0 or above the protocol's highest address; 14 (15) without a
    // Control (Switch) group.
    vorn::Pointer<zel_client::LocoProtocol> findLocoProtocol(unsigned int address);
    vorn::Pointer<zel_client::LocoDecoder> findLocoDecoder(unsigned int address);
    vorn::Pointer<zel_client::DecoderProtocol> findDecoderProtocol(unsigned int address);
    vorn::Pointer<zel_client::SwitchDecoder> findSwitchDecoder(unsigned int address);

    // The group; VandrelException 13 to 16 when it is not bound.
    vorn::Pointer<zel_client::FunctionGroupPower> getFgPower();
    vorn::Pointer<zel_client::FunctionGroupControl> getFgControl();
    vorn::Pointer<zel_client::FunctionGroupSwitch> getFgSwitch();
    vorn::Pointer<zel_client::FunctionGroupFeedback> getFgFeedback();
    // The Power group, or null.
    vorn::Pointer<zel_client::FunctionGroupPower> findFgPower() { return fgPower; }

    // The client library's decoders as the commands see them.
    static vorn::Pointer<EmulatedLoco> locoOf(vorn::Pointer<zel_client::LocoDecoder> decoder);
    static vorn::Pointer<EmulatedTurnout> turnoutOf(vorn::Pointer<zel_client::SwitchDecoder> decoder);

    // The module (16 contacts, from 0) of a contact in the numbering over all busses; its bus is found
    // by id, so that the busses a restart of the system makes count as the ones before. VandrelException
    // 16 without a Feedback group.
    unsigned char findModulNumberForFeedback(vorn::Pointer<zel_client::Feedback> feedback);
    // Registers the listener with the first groups × 8 contacts over all busses (remembering each);
    // nothing without a Feedback group. A failure leaves the contacts registered so far.
    void followContacts(unsigned char groups, vorn::Pointer<zel_client::FeedbackListener> listener);
    // Removes it from exactly the contacts it was registered with.
    void releaseContacts(vorn::Pointer<zel_client::FeedbackListener> listener);
    // The whole groups of 8 contacts followed; 0 once released.
    uint32_t getFeedbackBytes() const { return feedbackBytes; }

    vorn::Pointer<EmulatedLoco> findLoco(uint32_t address) override;
    std::string describeLocoProtocol(uint32_t address) override;
    void stopAllLocos() override;
    vorn::Pointer<EmulatedTurnout> findTurnout(uint32_t address) override;
    void checkTurnoutAddress(uint32_t address) override;
    void readModules(unsigned char first, unsigned char count, bool sinceLastRead,
                     std::vector<unsigned int>& words) override;
    void readModulesHeld(unsigned char first, unsigned char count, std::vector<unsigned int>& held,
                         std::vector<unsigned int>& present) override;
    bool hasPower() override { return !fgPower.isNull(); }
    bool isTrackPower() override;
    bool isTrackPowerOn() override;
    void switchTrackPower(bool on) override;
    bool isHaltModus() override;
    void setHaltModus(bool on) override;
    bool isHaltModusChanged() override;
    void restartAllSystems() override;
    void queryVersion(std::string& text, uint32_t& number) override;

private:
    // The words of readModules, and the present words into present when it is given.
    void readWords(unsigned char first, unsigned char count, bool sinceLastRead,
                   std::vector<unsigned int>& words, std::vector<unsigned int>* present);
    // The system that serves a group; null for id 0 and for an inactive system.
    vorn::Pointer<zel_client::DigitalSystem> findSystem(ConfigFunctionGroup& group);
    void configLocoProtocols();
    void configDecoderProtocols();
    // Fills a map from the mapping: every Range, then every Address, each entry on its own; a failing
    // entry is reported with message 54 and skipped. lookup resolves a protocol id.
    template <class P, class Lookup>
    static void fillProtocols(ConfigProtocolMapping& mapping, std::map<uint32_t, vorn::Pointer<P>>& protocols,
                              Lookup lookup);
    template <class P>
    static vorn::Pointer<P> lookupProtocol(const std::map<uint32_t, vorn::Pointer<P>>& protocols,
                                           const vorn::Pointer<P>& fallback, unsigned int address,
                                           unsigned int missingGroupMessage);

    ConfigEmulator& configEmulator;
    vorn::Pointer<zel_client::ZelService> zelService;
    vorn::Pointer<zel_client::FunctionGroupPower> fgPower;
    vorn::Pointer<zel_client::FunctionGroupControl> fgControl;
    vorn::Pointer<zel_client::FunctionGroupSwitch> fgSwitch;
    vorn::Pointer<zel_client::FunctionGroupFeedback> fgFeedback;

    // Set by commands on the data reader thread; any thread may ask for it.
    std::atomic<bool> haltModusChanged;

    vorn::Pointer<zel_client::LocoProtocol> defaultLocoProtocol;
    std::map<uint32_t, vorn::Pointer<zel_client::LocoProtocol>> locoProtocols;
    vorn::Pointer<zel_client::DecoderProtocol> defaultDecoderProtocol;
    std::map<uint32_t, vorn::Pointer<zel_client::DecoderProtocol>> decoderProtocols;

    std::vector<vorn::Pointer<zel_client::Feedback>> followedContacts;
    uint32_t feedbackBytes;
};

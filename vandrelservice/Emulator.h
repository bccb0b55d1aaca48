#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "vandrelservice/ConfigEmulator.h"
#include "vandrelservice/ConfigFunctionGroup.h"
#include "vandrelservice/Vandrel.h"
#include "vandrelservice/VandrelListener.h"
#include "vorn/Pointer.h"
#include "zel_client/DecoderProtocol.h"
#include "zel_client/FunctionGroupControl.h"
#include "zel_client/FunctionGroupFeedback.h"
#include "zel_client/FunctionGroupPower.h"
#include "zel_client/FunctionGroupPowerListener.h"
#include "zel_client/FunctionGroupSwitch.h"
#include "zel_client/LocoDecoder.h"
#include "zel_client/LocoProtocol.h"
#include "zel_client/SwitchDecoder.h"
#include "zel_client/ZelService.h"

// The ground of the interface emulations: binds the function groups of the configured digital systems,
// maps bare decoder addresses to protocols, keeps the halt mode's changed flag and writes answers to
// the virtual port. Its own reactions to port data, line events and power events are empty.
//
// Lifecycle: the constructor binds and maps and registers nowhere, so that no thread can reach an
// object that is not complete (or whose construction failed). attach(), called right after
// construction, registers with the port link and the Power group; detach() removes these
// registrations and returns only when no delivery is running any more. A destructor that finds the
// emulator attached detaches it first.
//
// The track power is told from what the emulator knows: the state the service reported last while the
// connection holds; once the client library knows the connection is closed, that state is stale, and
// asking or switching goes to the service, which fails at once with the communication error.
class Emulator : public VandrelListener, public zel_client::FunctionGroupPowerListener {
public:
    ~Emulator() override;

    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Registers with the port link, then with the Power group; a failure undoes what was registered.
    // Bytes that came before are not seen.
    virtual void attach();
    // Removes the registrations in the opposite order; waits for deliveries that are running.
    virtual void detach();
    bool isAttached() const { return attached; }

    void notifyData(vorn::Pointer<char> data, unsigned int length) override;
    void notifyEventBreak(bool on) override;
    void notifyEventClientOpened() override;
    void notifyEventClientClosed() override;
    void notifyPowerChanged(bool on) override;
    void notifyShortCircuit(bool on) override;

    // VandrelException 30 for address 0 or above the protocol's highest address; 14 (15) without a
    // Control (Switch) group.
    virtual vorn::Pointer<zel_client::LocoProtocol> findLocoProtocol(unsigned int address);
    virtual vorn::Pointer<zel_client::LocoDecoder> findLocoDecoder(unsigned int address);
    virtual vorn::Pointer<zel_client::DecoderProtocol> findDecoderProtocol(unsigned int address);
    virtual vorn::Pointer<zel_client::SwitchDecoder> findSwitchDecoder(unsigned int address);

    // The group; VandrelException 13 to 16 when it is not bound.
    vorn::Pointer<zel_client::FunctionGroupPower> getFgPower();
    vorn::Pointer<zel_client::FunctionGroupControl> getFgControl();
    vorn::Pointer<zel_client::FunctionGroupSwitch> getFgSwitch();
    vorn::Pointer<zel_client::FunctionGroupFeedback> getFgFeedback();

    // False without a Control group.
    bool isHaltModus();
    // Nothing without a Control group or when the mode is already so; else switches it and notes the
    // change.
    void setHaltModus(bool on);
    // Whether setHaltModus changed the mode since the last call.
    bool isHaltModusChanged();

    // With a Power group only. The track power: the state last reported, or, once the connection is
    // known to be closed, the service's answer (which fails).
    bool isTrackPower();
    // The same where an answer has no form for a failure: a state that cannot be known reads as off.
    bool isTrackPowerOn();
    // Switches the track power; sends nothing when it is so already, unless the connection is closed.
    void switchTrackPower(bool on);

    // Each is one write to the port; failures of the write pass.
    void sendData(vorn::Pointer<char> data);
    void sendData(const char* text);
    void sendData(char b1, char b2, char b3);
    void sendData(char b1, char b2);
    void sendData(char b);

protected:
    // Binds the groups in the order Power, Control, Switch, Feedback and maps the protocols. An unknown
    // system id, an active system without the configured group or a default protocol the system does
    // not offer leaves the constructor.
    Emulator(ConfigEmulator& config, vorn::Pointer<zel_client::ZelService> zelService,
             vorn::Pointer<Vandrel> vandrel);

    ConfigEmulator& configEmulator;
    vorn::Pointer<zel_client::ZelService> zelService;
    vorn::Pointer<Vandrel> vandrel;
    vorn::Pointer<zel_client::FunctionGroupPower> fgPower;
    vorn::Pointer<zel_client::FunctionGroupControl> fgControl;
    vorn::Pointer<zel_client::FunctionGroupSwitch> fgSwitch;
    vorn::Pointer<zel_client::FunctionGroupFeedback> fgFeedback;

private:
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

    // Set by commands on the data reader thread; any thread may ask for it.
    std::atomic<bool> haltModusChanged;

    vorn::Pointer<zel_client::LocoProtocol> defaultLocoProtocol;
    std::map<uint32_t, vorn::Pointer<zel_client::LocoProtocol>> locoProtocols;
    vorn::Pointer<zel_client::DecoderProtocol> defaultDecoderProtocol;
    std::map<uint32_t, vorn::Pointer<zel_client::DecoderProtocol>> decoderProtocols;
    bool attached;
};

#pragma once

#include <string>

#include "vandrelservice/ConfigEmulator.h"
#include "vandrelservice/Vandrel.h"
#include "vandrelservice/VandrelListener.h"
#include "vandrelservice/layout/ClientLayout.h"
#include "vorn/core/Pointer.h"
#include "zel_client/model/FunctionGroupPowerListener.h"

// The ground of the interface emulations: the link between the virtual port, whose bytes and line
// events it hears and to which it writes the answers, and the layout the commands act on (ClientLayout:
// the function groups of the configured digital systems, the protocols of bare addresses, the halt
// mode and the track power), whose operations it offers under their own names. Its own reactions to
// port data, line events and power events are empty.
//
// Lifecycle: the constructor binds and maps and registers nowhere, so that no thread can reach an
// object that is not complete (or whose construction failed). attach(), called right after
// construction, registers with the port link and the Power group; detach() removes these
// registrations and returns only when no delivery is running any more. A destructor that finds the
// emulator attached detaches it first.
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

    // The layout's (see ClientLayout).
    virtual vorn::Pointer<zel_client::LocoProtocol> findLocoProtocol(unsigned int address);
    virtual vorn::Pointer<zel_client::LocoDecoder> findLocoDecoder(unsigned int address);
    virtual vorn::Pointer<zel_client::DecoderProtocol> findDecoderProtocol(unsigned int address);
    virtual vorn::Pointer<zel_client::SwitchDecoder> findSwitchDecoder(unsigned int address);
    vorn::Pointer<zel_client::FunctionGroupPower> getFgPower() { return clientLayout->getFgPower(); }
    vorn::Pointer<zel_client::FunctionGroupControl> getFgControl() { return clientLayout->getFgControl(); }
    vorn::Pointer<zel_client::FunctionGroupSwitch> getFgSwitch() { return clientLayout->getFgSwitch(); }
    vorn::Pointer<zel_client::FunctionGroupFeedback> getFgFeedback() { return clientLayout->getFgFeedback(); }
    bool isHaltModus() { return clientLayout->isHaltModus(); }
    void setHaltModus(bool on) { clientLayout->setHaltModus(on); }
    bool isHaltModusChanged() { return clientLayout->isHaltModusChanged(); }
    bool isTrackPower() { return clientLayout->isTrackPower(); }
    bool isTrackPowerOn() { return clientLayout->isTrackPowerOn(); }
    void switchTrackPower(bool on) { clientLayout->switchTrackPower(on); }

    // Each is one write to the port; failures of the write pass.
    void sendData(vorn::Pointer<char> data);
    void sendData(const char* text);
    void sendData(char b1, char b2, char b3);
    void sendData(char b1, char b2);
    void sendData(char b);

protected:
    // A layout over the client library for the configuration (see ClientLayout, whose failures leave).
    Emulator(ConfigEmulator& config, vorn::Pointer<zel_client::ZelService> zelService,
             vorn::Pointer<Vandrel> link);
    // The layout given.
    Emulator(vorn::Pointer<ClientLayout> layout, vorn::Pointer<Vandrel> link);

    // One write of the bytes to the port; failures pass.
    void write(const std::string& bytes);

    vorn::Pointer<Vandrel> vandrel;
    vorn::Pointer<ClientLayout> clientLayout;

private:
    bool attached;
};

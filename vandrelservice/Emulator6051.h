#pragma once

#include <cstdint>

#include "vandrelservice/Emulator.h"
#include "vandrelservice/codec/P50Codec.h"
#include "vandrelservice/commands/CommandContext.h"
#include "vandrelservice/commands/P50Commands.h"
#include "vandrelservice/layout/InterfaceState.h"
#include "vorn/log/Logger.h"

// The 6050/6051 computer interface on the virtual port: the port's bytes go through the codec
// (P50Codec), which keeps a command byte until its address byte comes, and each command is carried out
// on the layout (P50Commands). A program opening the port starts with an idle decoder; one closing it,
// and the end of the emulator, leave the track without power.
class Emulator6051 : public Emulator {
public:
    Emulator6051(ConfigEmulator& config, vorn::Pointer<zel_client::ZelService> zelService,
                 vorn::Pointer<Vandrel> link);
    // On the layout given.
    Emulator6051(vorn::Pointer<ClientLayout> layout, vorn::Pointer<Vandrel> link);
    // Detaches when still attached, then switches the track power off.
    ~Emulator6051() override;

    // Each byte in turn; a failure drops the rest of the chunk, and a stop does not wait for it.
    void notifyData(vorn::Pointer<char> data, unsigned int length) override;
    void notifyEventClientOpened() override;
    void notifyEventClientClosed() override;

    virtual void handleReceivedData(unsigned char byte);
    // The feedback mode and the remembered accessories back to their start, then reset().
    virtual void init();
    // Drops a half-received command.
    virtual void reset();

    // The commands' (see P50Commands).
    virtual void cmdPower(bool on) { p50Commands.cmdPower(on); }
    virtual void cmdLoc(unsigned char address, unsigned char speedByte) {
        p50Commands.cmdLoc(address, speedByte);
    }
    virtual void cmdSonderFkt(unsigned char address, unsigned char functionByte) {
        p50Commands.cmdSonderFkt(address, functionByte);
    }
    virtual void cmdDecoderOn(unsigned char address, unsigned char command) {
        p50Commands.cmdDecoderOn(address, command);
    }
    virtual void cmdDecoderOff() { p50Commands.cmdDecoderOff(); }
    virtual void cmdFeedbackMulti(unsigned char command) { p50Commands.cmdFeedbackMulti(command); }
    virtual void cmdFeedbackSingle(unsigned char command) { p50Commands.cmdFeedbackSingle(command); }
    // count words of 16 contacts from module first (counted from 0), the first contact of a module in
    // bit 15; all 0 without a Feedback group. A failed read leaves.
    virtual vorn::Pointer<unsigned int> readFeedbackModuls(unsigned char first, unsigned char count);

    bool getFeedbackAutoReset() const { return interfaceState.feedbackAutoReset; }
    void setFeedbackAutoReset(bool autoReset) { interfaceState.feedbackAutoReset = autoReset; }
    // Two bytes, bits 8 to 15 first, in one write.
    void sendFeedbackValue(unsigned int value) { write(P50Codec::module(value)); }

protected:
    // Through the Power group, when there is one; a failure is logged.
    void switchPowerOff();

    P50Codec p50Codec;
    // The feedback mode and the accessories switched on; the Intellibox keeps the rest of its settings
    // here too.
    InterfaceState interfaceState;
    CommandContext context;
    P50Commands p50Commands;

private:
    static vorn::Logger logger;
};

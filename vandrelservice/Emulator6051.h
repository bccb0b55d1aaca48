#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "vandrelservice/Emulator.h"
#include "vandrelservice/codec/P50Codec.h"
#include "vandrelservice/layout/InterfaceState.h"
#include "vorn/Logger.h"

// The 6050/6051 computer interface: one command byte, or a command byte followed by an address byte,
// without handshake or framing; only the feedback reads answer. Every command becomes calls of the
// client library on the port link's data reader thread, and a command that fails (a bad address, a
// missing group, a failed request) shows no effect and answers nothing.
class Emulator6051 : public Emulator {
public:
    Emulator6051(ConfigEmulator& config, vorn::Pointer<zel_client::ZelService> zelService,
                 vorn::Pointer<Vandrel> vandrel);
    // On the layout given.
    Emulator6051(vorn::Pointer<ClientLayout> layout, vorn::Pointer<Vandrel> vandrel);
    // Detaches when still attached, then switches the track power off.
    ~Emulator6051() override;

    void notifyData(vorn::Pointer<char> data, unsigned int length) override;
    // A program opening the port starts with an idle decoder.
    void notifyEventClientOpened() override;
    // A program closing the port leaves the track without power.
    void notifyEventClientClosed() override;

    virtual void handleReceivedData(unsigned char byte);
    // The feedback mode and the remembered decoders back to their start, then reset().
    virtual void init();
    // Drops a half-received command.
    virtual void reset();
    virtual void cmdPower(bool on);
    virtual void cmdLoc(unsigned char address, unsigned char speedByte);
    virtual void cmdSonderFkt(unsigned char address, unsigned char functionByte);
    virtual void cmdDecoderOn(unsigned char address, unsigned char command);
    virtual void cmdDecoderOff();
    virtual void cmdFeedbackMulti(unsigned char command);
    virtual void cmdFeedbackSingle(unsigned char command);
    // count words of 16 contacts from module first (counted from 0), the first contact of a module in
    // bit 15; all 0 without a Feedback group. A failed read leaves.
    virtual vorn::Pointer<unsigned int> readFeedbackModuls(unsigned char first, unsigned char count);

    bool getFeedbackAutoReset() const { return interfaceState.feedbackAutoReset; }
    void setFeedbackAutoReset(bool autoReset) { interfaceState.feedbackAutoReset = autoReset; }
    // Two bytes, bits 8 to 15 first.
    void sendFeedbackValue(unsigned int value);

protected:
    // Runs one decoded command through the command operations.
    void runP50(const P50Codec::Command& command);

    P50Codec p50Codec;
    // The feedback mode and the accessories switched on; the Intellibox keeps the rest of its settings here.
    InterfaceState interfaceState;

private:
    // The modules' words, each module the read did not complete as 0, two bytes each; a failed write
    // ends the answer.
    void answerFeedback(unsigned char first, unsigned char count);
    void switchPowerOff();

    // A command that fails is dropped as the interface would; the log tells why.
    static vorn::Logger logger;
};

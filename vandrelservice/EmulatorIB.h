#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

#include "vandrelservice/BreakTimer.h"
#include "vandrelservice/Emulator6051.h"
#include "vandrelservice/codec/LineFramer.h"
#include "vandrelservice/codec/P50XaCodec.h"
#include "vandrelservice/codec/P50XbCodec.h"
#include "vandrelservice/commands/IntelliboxCommands.h"
#include "zel_client/model/Feedback.h"
#include "zel_client/model/FeedbackListener.h"

// The serial interface of an Intellibox on the virtual port: on one line the two-byte P50 commands of
// the 6050/6051 interface, and P50X commands after the escape character, either a text line ended by a
// carriage return (P50Xa) or a binary command from 0x80 up (P50Xb).
//
// The emulator is the link: the port's bytes go to the framer (LineFramer) and the codecs (P50Codec,
// P50XaCodec, P50XbCodec), each command to the commands of its device group (IntelliboxCommands), which
// act on the layout (ClientLayout) and the interface's memory (InterfaceState) and write the answers to
// the port. Track power, short circuit and feedback events are collected for the control program's
// polls; a long break on the line resets the emulation. The operations by which the interface is known
// stay here as delegates.
//
// Locking: the emulator lock is held for the bytes of a chunk, the line events, the break operations
// and the break timer's run. The event flags are atomic and set without that lock; changedModules has
// its own lock and is never held across a call into the client library.
class EmulatorIB : public Emulator6051, public zel_client::FeedbackListener {
public:
    // clock: the break reset's clock and timer; null for the system's.
    EmulatorIB(ConfigEmulator& config, vorn::Pointer<zel_client::ZelService> zelService,
               vorn::Pointer<Vandrel> link, std::unique_ptr<BreakClock> clock = nullptr);
    // On the layout given.
    EmulatorIB(vorn::Pointer<ClientLayout> layout, vorn::Pointer<Vandrel> link,
               std::unique_ptr<BreakClock> clock = nullptr);
    // Detaches when still attached and ends the break timer.
    ~EmulatorIB() override;

    // Registers with the watched feedback contacts, then with the port link and the Power group; a
    // failure undoes all of it.
    void attach() override;
    // The link and the Power group first, then the break timer and the contacts registered by attach.
    void detach() override;

    void notifyData(vorn::Pointer<char> data, unsigned int length) override;
    void notifyEventBreak(bool on) override;
    // A program opening the port that nobody held, or the last one closing it, does not reset the
    // Intellibox emulation: its settings, P50X mode and options stay. Only a command that the last
    // program left half-received is dropped, so that the next program's first bytes do not complete it.
    // The closing switches the track power off.
    void notifyEventClientOpened() override;
    void notifyEventClientClosed() override;
    void notifyPowerChanged(bool on) override;
    void notifyShortCircuit(bool on) override;
    void notifyValueChanged(vorn::Pointer<zel_client::Feedback> feedback, uint32_t value) override;

    void handleReceivedData(unsigned char byte) override;
    void init() override;
    void reset() override;

    // One text answer: the text (a carriage return or prompt character in it a blank), carriage return
    // and prompt, in one write; a failed write is dropped.
    void answer(std::string text) { context.answer(text); }
    // The break reset: back to the start state and, while special option 26 is set, 2400 baud.
    void notifyBreakTimer();
    // The run of the timer started for the break with this ticket: the reset, unless a byte or
    // another break came since.
    void notifyBreakTimer(uint64_t ticket);

    // The internal module (16 contacts from 0) of a contact in the numbering over all busses.
    unsigned char findModulNumberForFeedback(vorn::Pointer<zel_client::Feedback> feedback) {
        return clientLayout->findModulNumberForFeedback(feedback);
    }

    // The P50X command the framer has just completed, decoded and run; true, as it is complete.
    bool parseP50XaCommand() {
        commands.runFramedText();
        return true;
    }
    bool parseP50XbCommand() {
        commands.runFramedBinary();
        return true;
    }

    // The text grammar (see P50XaCodec).
    static int32_t parseParam(std::string& text, int index, char first, char second) {
        return P50XaCodec::parseParam(text, index, first, second);
    }
    static int32_t parseParam(std::string& text, int index) { return P50XaCodec::parseParam(text, index); }
    static int32_t parseNumber(std::string& text) { return P50XaCodec::parseNumber(text); }
    static int32_t parseNumber(std::string text, int base) { return P50XaCodec::parseNumber(text, base); }

    // The commands by their names; a parse operation takes the line with its command word. See
    // SystemCommands, SettingsCommands, FeedbackCommands, TurnoutCommands and LocoCommands.
    void cmdP50XaGo() { commands.system.cmdGo(); }
    void cmdP50XaStop() { commands.system.cmdStop(); }
    void cmdP50XaHalt() { commands.system.cmdHalt(); }
    void cmdP50XaY() { commands.system.cmdY(); }
    void cmdP50XaAt() { commands.system.cmdAt(); }
    void cmdP50XaAtAt() { commands.system.cmdAtAt(); }
    void cmdP50XaV() { commands.system.cmdV(); }
    void cmdP50XaH() { commands.system.cmdH(); }
    void cmdP50XaHF() { commands.system.cmdH(); }
    void cmdP50XaHT() { commands.system.cmdH(); }
    void cmdP50XaHL() { commands.system.cmdH(); }

    void parseP50XaB(std::string& line) { runText(P50XaCodec::B, line); }
    void cmdP50XaB(int32_t rate) { commands.settings.cmdB(rate); }
    void parseP50XaCt(std::string& line) { runText(P50XaCodec::CT, line); }
    void cmdP50XaCt(int32_t value) { commands.settings.cmdCt(value); }
    void parseP50XaId(std::string& line) { runText(P50XaCodec::ID, line); }
    void cmdP50XaId(int32_t value) { commands.settings.cmdId(value); }
    void parseP50XaMt(std::string& line) { runText(P50XaCodec::MT, line); }
    void cmdP50XaMt(int32_t min, int32_t max) { commands.settings.cmdMt(min, max); }
    void parseP50XaNr(std::string& line) { runText(P50XaCodec::NR, line); }
    void cmdP50XaNr(int32_t value) { commands.settings.cmdNr(value); }
    void parseP50XaPx(std::string& line) { runText(P50XaCodec::PX, line); }
    void cmdP50XaPx(int32_t value) { commands.settings.cmdPx(value); }
    void parseP50XaRt(std::string& line) { runText(P50XaCodec::RT, line); }
    void cmdP50XaRt(int32_t value) { commands.settings.cmdRt(value); }
    void parseP50XaRw(std::string& line) { runText(P50XaCodec::RW, line); }
    void cmdP50XaRw(int32_t, int32_t, int32_t) { commands.settings.cmdRw(); }
    void parseP50XaSc(std::string& line) { runText(P50XaCodec::SC, line); }
    void cmdP50XaSc(int32_t counter, int32_t value) { commands.settings.cmdSc(counter, value); }
    void parseP50XaSe(std::string& line) { runText(P50XaCodec::SE, line); }
    void cmdP50XaSe(int32_t value) { commands.settings.cmdSe(value); }
    void parseP50XaSo(std::string& line) { runText(P50XaCodec::SO, line); }
    void cmdP50XaSo(int32_t option) { commands.settings.cmdSo(option); }
    void parseP50XaSr(std::string& line) { runText(P50XaCodec::SR, line); }
    void cmdP50XaSr(int32_t value) { commands.settings.cmdSr(value); }
    void parseP50XaSs(std::string& line) { runText(P50XaCodec::SS, line); }
    void cmdP50XaSs(int32_t module) { commands.feedback.cmdSs(module); }
    void parseP50XaSt(std::string& line) { runText(P50XaCodec::ST, line); }
    void cmdP50XaSt(int32_t timer, int32_t value) { commands.settings.cmdSt(timer, value); }
    void parseP50XaSx(std::string& line) { runText(P50XaCodec::SX, line); }
    void cmdP50XaSx(int32_t timerSource, int32_t counterSource) {
        commands.settings.cmdSx(timerSource, counterSource);
    }
    void parseP50XaZzA(std::string& line) { runText(P50XaCodec::ZZA, line); }
    void cmdP50XaZzA(int32_t value) { commands.settings.cmdZzA(value); }

    void parseP50XaT(std::string& line) { runText(P50XaCodec::T, line); }
    void cmdP50XaT(vorn::Pointer<zel_client::SwitchDecoder> decoder) {
        commands.turnouts.cmdT(*ClientLayout::turnoutOf(decoder));
    }
    void cmdP50XaT(vorn::Pointer<zel_client::SwitchDecoder> decoder, int32_t port, int32_t state) {
        commands.turnouts.cmdT(*ClientLayout::turnoutOf(decoder), port, state);
    }
    void parseP50XaTr(std::string& line) { runText(P50XaCodec::TR, line); }
    void cmdP50XaTr(int32_t address) { commands.turnouts.cmdTr(address); }
    void cmdP50XaTr(int32_t address, int32_t reserve) { commands.turnouts.cmdTr(address, reserve); }
    void cmdP50XbXTrnt(unsigned char b1, unsigned char b2) { runBinary({P50XbCodec::XTRNT, b1, b2}); }
    void cmdP50XbXTrntSts(unsigned char b1, unsigned char b2) { runBinary({P50XbCodec::XTRNT_STS, b1, b2}); }
    void cmdP50XbXTrntGrp(unsigned char group) { runBinary({P50XbCodec::XTRNT_GRP, group}); }
    void cmdP50XbXTrntFree() { commands.turnouts.cmdXTrntFree(); }
    void implTrnt(vorn::Pointer<zel_client::SwitchDecoder> decoder, bool port, bool on) {
        commands.turnouts.implTrnt(*ClientLayout::turnoutOf(decoder), port, on);
    }
    bool isTrntRes(uint16_t address) { return commands.turnouts.isTrntRes(address); }
    void setTrntRes(uint16_t address, bool reserve) { commands.turnouts.setTrntRes(address, reserve); }

    int calculateFahrstufeFromSpeed(int speed, vorn::Pointer<zel_client::LocoProtocol> protocol) {
        return commands.loco.calculateFahrstufeFromSpeed(speed, protocol->getMaxSpeedStep());
    }
    int calculateSpeed(vorn::Pointer<zel_client::LocoDecoder> decoder) {
        return commands.loco.calculateSpeed(*ClientLayout::locoOf(decoder));
    }
    void implLok(vorn::Pointer<zel_client::LocoDecoder> decoder, int speed, bool forwards, bool f0, bool f1,
                 bool f2, bool f3, bool f4) {
        commands.loco.implLok(*ClientLayout::locoOf(decoder), speed, forwards, f0, f1, f2, f3, f4);
    }
    void parseP50XaL(std::string& line) { runText(P50XaCodec::L, line); }
    void cmdP50XaL(vorn::Pointer<zel_client::LocoDecoder> decoder) {
        commands.loco.cmdL(*ClientLayout::locoOf(decoder));
    }
    void cmdP50XaL(vorn::Pointer<zel_client::LocoDecoder> decoder, int32_t speed, int32_t f0,
                   int32_t direction, int32_t f1, int32_t f2, int32_t f3, int32_t f4) {
        commands.loco.cmdL(*ClientLayout::locoOf(decoder), speed, f0, direction, f1, f2, f3, f4);
    }
    void parseP50XaF(std::string& line) { runText(P50XaCodec::F, line); }
    void cmdP50XaF(vorn::Pointer<zel_client::LocoDecoder> decoder, int32_t f1, int32_t f2, int32_t f3,
                   int32_t f4, int32_t f5, int32_t f6, int32_t f7, int32_t f8) {
        const int32_t functions[] = {f1, f2, f3, f4, f5, f6, f7, f8};
        commands.loco.cmdF(*ClientLayout::locoOf(decoder), functions);
    }
    void parseP50XaLc(std::string& line) { runText(P50XaCodec::LC, line); }
    void cmdP50XaLc(vorn::Pointer<zel_client::LocoProtocol> protocol) { answer(protocol->getDescription()); }
    void cmdP50XbXLok(unsigned char addressLow, unsigned char addressHigh, unsigned char speed,
                      unsigned char flags) {
        runBinary({P50XbCodec::XLOK, addressLow, addressHigh, speed, flags});
    }
    void cmdP50XbXLokSts(unsigned char addressLow, unsigned char addressHigh) {
        runBinary({P50XbCodec::XLOK_STS, addressLow, addressHigh});
    }
    void cmdP50XbXLokCfg(unsigned char addressLow, unsigned char addressHigh) {
        runBinary({P50XbCodec::XLOK_CFG, addressLow, addressHigh});
    }
    void cmdP50XbXFunc(unsigned char addressLow, unsigned char addressHigh, unsigned char functions) {
        runBinary({P50XbCodec::XFUNC, addressLow, addressHigh, functions});
    }
    void cmdP50XbXFuncX(unsigned char addressLow, unsigned char addressHigh, unsigned char functions) {
        runBinary({P50XbCodec::XFUNCX, addressLow, addressHigh, functions});
    }
    void cmdP50XbXFuncSts(unsigned char addressLow, unsigned char addressHigh) {
        runBinary({P50XbCodec::XFUNC_STS, addressLow, addressHigh});
    }
    void cmdP50XbXFuncXSts(unsigned char addressLow, unsigned char addressHigh) {
        runBinary({P50XbCodec::XFUNCX_STS, addressLow, addressHigh});
    }

    void cmdP50XbXVer() { commands.system.cmdXVer(); }
    void cmdP50XbXCh(unsigned char b1) { commands.system.cmdXCh(b1); }
    void cmdP50XbXStatus() { commands.system.cmdXStatus(); }
    void cmdP50XbXSoGet(unsigned char b1, unsigned char b2) { runBinary({P50XbCodec::XSO_GET, b1, b2}); }
    void cmdP50XbXHalt() { commands.system.cmdXHalt(); }
    void cmdP50XbXPwrOff() { commands.system.cmdXPwrOff(); }
    void cmdP50XbXPwrOn() { commands.system.cmdXPwrOn(); }
    void cmdP50XbXNop() { commands.system.cmdXNop(); }
    void cmdP50XbXEvent() { commands.system.cmdXEvent(); }
    void cmdP50XbXEvtLok() { commands.system.cmdXEvtLok(); }
    void cmdP50XbXP50Len1(char b1) { commands.system.cmdXP50Len(std::string(1, b1)); }
    void cmdP50XbXP50Len2(char b1, char b2) { commands.system.cmdXP50Len(std::string{b1, b2}); }

    void cmdP50XbXSensor(unsigned char module) { commands.feedback.cmdXSensor(module); }
    void cmdP50XbXSensOff() { commands.feedback.cmdXSensOff(); }
    void cmdP50XbXEvtSen() { commands.feedback.cmdXEvtSen(); }
    void cmdP50XbX88pGet(unsigned char parameter) { commands.feedback.cmdX88pGet(parameter); }
    void cmdP50XbX88pSet(unsigned char parameter, unsigned char value) {
        commands.feedback.cmdX88pSet(parameter, value);
    }
    void cmdP50XbXs88Tim(unsigned char) { commands.feedback.cmdXs88(); }
    void cmdP50XbXs88Cnt(unsigned char) { commands.feedback.cmdXs88(); }

    char getEscapeChar() const { return framer.getEscapeChar(); }
    bool isP50Enabled() const { return framer.isP50Enabled(); }
    bool isP50xEnabled() const { return framer.isP50xEnabled(); }
    uint32_t getBaudRate() const { return interfaceState.baudRate; }
    unsigned char getSpecialOption(unsigned int number) const {
        return interfaceState.specialOptions[number];
    }
    uint32_t getFeedbackBytes() const { return clientLayout->getFeedbackBytes(); }
    bool isRailwareFix() const { return interfaceState.railwareFix; }
    bool isLeadingCr() const { return interfaceState.leadingCr; }

    static constexpr unsigned int SPECIAL_OPTIONS = InterfaceState::SPECIAL_OPTIONS;

protected:
    // Registers the emulator with the first groups × 8 contacts over all busses (remembering each)
    // or removes it from exactly the contacts it registered with.
    void manageFeedbackListeners(unsigned char groups, bool add);

    // The escape character, the P50 and P50X switches, the command under way.
    LineFramer framer;
    IntelliboxCommands commands;
    unsigned char breakState;
    uint32_t lastByteTime;
    uint32_t breakStartTime;

    // The emulator lock (see the class comment).
    std::recursive_mutex mutex;

private:
    // The text line of the word, and the binary command of the bytes (the opcode first).
    void runText(P50XaCodec::Word word, const std::string& line) {
        commands.runText(P50XaCodec::read(word, line));
    }
    void runBinary(std::initializer_list<unsigned char> bytes);

    std::unique_ptr<BreakClock> clock;
    // Advanced by every byte and every qualifying break: a timer run with an older ticket is stale.
    uint64_t breakTicket;

    static vorn::Logger logger;
};

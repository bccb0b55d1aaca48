#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "vandrelservice/BreakTimer.h"
#include "vandrelservice/Emulator6051.h"
#include "vorn/SafeSet.h"
#include "zel_client/Feedback.h"
#include "zel_client/FeedbackListener.h"

// The serial interface of an Intellibox: on one line the two-byte P50 commands of the 6050/6051
// interface, and P50X commands after the escape character, either a text line ended by a carriage
// return (P50Xa) or a binary command from 0x80 up (P50Xb). Track power, short circuit and feedback
// events are collected for the control program's polls; a long break on the line resets the emulation.
//
// The byte protocols are split over files: the framing, events and break reset here
// (EmulatorIB.cpp), the text lines (EmulatorIBText.cpp), the binary dispatcher with the system
// commands (EmulatorIBBinary.cpp), the feedback commands (EmulatorIBFeedback.cpp), the text
// settings (EmulatorIBSettings.cpp), the locomotives (EmulatorIBLoco.cpp) and the turnouts
// (EmulatorIBTurnout.cpp).
//
// Locking: the emulator lock is held for the bytes of a chunk, the line events, the break operations
// and the break timer's run. The event flags are atomic and set without that lock; changedModules has
// its own lock and is never held across a call into the client library.
class EmulatorIB : public Emulator6051, public zel_client::FeedbackListener {
public:
    // clock: the break reset's clock and timer; null for the system's.
    EmulatorIB(ConfigEmulator& config, vorn::Pointer<zel_client::ZelService> zelService,
               vorn::Pointer<Vandrel> vandrel, std::unique_ptr<BreakClock> clock = nullptr);
    // Detaches when still attached and ends the break timer.
    ~EmulatorIB() override;

    // Registers with the watched feedback contacts, then with the port link and the Power group; a
    // failure undoes all of it.
    void attach() override;
    // The link and the Power group first, then the break timer and the contacts registered by attach.
    void detach() override;

    void notifyData(vorn::Pointer<char> data, unsigned int length) override;
    void notifyEventBreak(bool on) override;
    // A program opening the port that nobody held does not reset the Intellibox emulation: its
    // settings, P50X mode and options stay. Only a command that the last program left half-received is
    // dropped, so that the new program's first bytes do not complete it.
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
    void answer(std::string text);
    // The break reset: back to the start state and, while special option 26 is set, 2400 baud.
    void notifyBreakTimer();
    // The run of the timer started for the break with this ticket: the reset, unless a byte or
    // another break came since.
    void notifyBreakTimer(uint64_t ticket);

    // The internal module (16 contacts from 0) of a contact in the numbering over all busses.
    unsigned char findModulNumberForFeedback(vorn::Pointer<zel_client::Feedback> feedback);

    // Complete commands: run and answered, true; false while bytes are missing.
    bool parseP50XaCommand();
    bool parseP50XbCommand();

    // The parameter at index (from 0) of a text line: -2 when it is missing or empty, -1 when it is no
    // number, else its value; the single letters first and second (upper case, 0 for none) read as 0
    // and 1. Parameters are separated by blanks, one comma, or a comma with blanks around it.
    static int32_t parseParam(std::string& text, int index, char first, char second);
    static int32_t parseParam(std::string& text, int index);
    // Decimal, or hexadecimal after "$", binary after "%"; -1 when invalid or empty. Values above
    // 2147483647 read as 2147483647.
    static int32_t parseNumber(std::string& text);
    // The digits of one base (2, 10 or 16) without a prefix; -1 for a foreign character, 0 when empty.
    static int32_t parseNumber(std::string text, int base);

    // P50Xa power, halt, status and boot. Each answers once; a failure of the client library answers
    // its message as an error line instead.
    void cmdP50XaGo();
    void cmdP50XaStop();
    void cmdP50XaHalt();
    void cmdP50XaY();
    void cmdP50XaAt();
    void cmdP50XaAtAt();
    void cmdP50XaV();
    void cmdP50XaH();
    void cmdP50XaHF();
    void cmdP50XaHT();
    void cmdP50XaHL();

    // P50Xa settings: the parse operation takes the raw line, drops the command word and reads the
    // parameters; the command operation checks them (-2 missing, -1 invalid), acts and answers.
    void parseP50XaB(std::string& line);
    void cmdP50XaB(int32_t rate);
    void parseP50XaCt(std::string& line);
    void cmdP50XaCt(int32_t value);
    void parseP50XaId(std::string& line);
    void cmdP50XaId(int32_t value);
    void parseP50XaMt(std::string& line);
    void cmdP50XaMt(int32_t min, int32_t max);
    void parseP50XaNr(std::string& line);
    void cmdP50XaNr(int32_t value);
    void parseP50XaPx(std::string& line);
    void cmdP50XaPx(int32_t value);
    void parseP50XaRt(std::string& line);
    void cmdP50XaRt(int32_t value);
    void parseP50XaRw(std::string& line);
    void cmdP50XaRw(int32_t, int32_t, int32_t);
    void parseP50XaSc(std::string& line);
    void cmdP50XaSc(int32_t counter, int32_t value);
    void parseP50XaSe(std::string& line);
    void cmdP50XaSe(int32_t value);
    void parseP50XaSo(std::string& line);
    void cmdP50XaSo(int32_t option);
    void parseP50XaSr(std::string& line);
    void cmdP50XaSr(int32_t value);
    void parseP50XaSs(std::string& line);
    void cmdP50XaSs(int32_t module);
    void parseP50XaSt(std::string& line);
    void cmdP50XaSt(int32_t timer, int32_t value);
    void parseP50XaSx(std::string& line);
    void cmdP50XaSx(int32_t timerSource, int32_t counterSource);
    void parseP50XaZzA(std::string& line);
    void cmdP50XaZzA(int32_t value);

    // Turnouts: T switches or reports a decoder, TR sets or reports a reservation; the binary forms
    // switch with the reservation, report one turnout or a group of eight, and free every reservation.
    // A reservation is the emulator's mark alone: it keeps nobody from switching.
    void parseP50XaT(std::string& line);
    void cmdP50XaT(vorn::Pointer<zel_client::SwitchDecoder> decoder);
    void cmdP50XaT(vorn::Pointer<zel_client::SwitchDecoder> decoder, int32_t port, int32_t state);
    void parseP50XaTr(std::string& line);
    void cmdP50XaTr(int32_t address);
    void cmdP50XaTr(int32_t address, int32_t reserve);
    void cmdP50XbXTrnt(unsigned char b1, unsigned char b2);
    void cmdP50XbXTrntSts(unsigned char b1, unsigned char b2);
    void cmdP50XbXTrntGrp(unsigned char group);
    void cmdP50XbXTrntFree();
    // Port 1 (green) or 0, on or off, for the time of special option 14; a decoder switched on is
    // remembered for the 6051 command that switches every solenoid off.
    void implTrnt(vorn::Pointer<zel_client::SwitchDecoder> decoder, bool port, bool on);
    bool isTrntRes(uint16_t address);
    void setTrntRes(uint16_t address, bool reserve);

    // Locomotives. Intellibox speeds: 0 stop, 1 emergency stop, 2 to 127 driving; with railwareFix 1
    // to 127 drive. A speed step of the protocol for a speed, and the decoder's state as a speed.
    int calculateFahrstufeFromSpeed(int speed, vorn::Pointer<zel_client::LocoProtocol> protocol);
    int calculateSpeed(vorn::Pointer<zel_client::LocoDecoder> decoder);
    // Speed (a negative one leaves the speed and the emergency stop as they are), direction and F0 to
    // F4, each sent only when it changes. A new driving speed ends an emergency stop outside halt mode.
    void implLok(vorn::Pointer<zel_client::LocoDecoder> decoder, int speed, bool forwards, bool f0, bool f1,
                 bool f2, bool f3, bool f4);
    void parseP50XaL(std::string& line);
    void cmdP50XaL(vorn::Pointer<zel_client::LocoDecoder> decoder);
    void cmdP50XaL(vorn::Pointer<zel_client::LocoDecoder> decoder, int32_t speed, int32_t f0,
                   int32_t direction, int32_t f1, int32_t f2, int32_t f3, int32_t f4);
    void parseP50XaF(std::string& line);
    void cmdP50XaF(vorn::Pointer<zel_client::LocoDecoder> decoder, int32_t f1, int32_t f2, int32_t f3,
                   int32_t f4, int32_t f5, int32_t f6, int32_t f7, int32_t f8);
    void parseP50XaLc(std::string& line);
    void cmdP50XaLc(vorn::Pointer<zel_client::LocoProtocol> protocol);
    void cmdP50XbXLok(unsigned char addressLow, unsigned char addressHigh, unsigned char speed,
                      unsigned char flags);
    void cmdP50XbXLokSts(unsigned char addressLow, unsigned char addressHigh);
    void cmdP50XbXLokCfg(unsigned char addressLow, unsigned char addressHigh);
    void cmdP50XbXFunc(unsigned char addressLow, unsigned char addressHigh, unsigned char functions);
    void cmdP50XbXFuncX(unsigned char addressLow, unsigned char addressHigh, unsigned char functions);
    void cmdP50XbXFuncSts(unsigned char addressLow, unsigned char addressHigh);
    void cmdP50XbXFuncXSts(unsigned char addressLow, unsigned char addressHigh);

    void cmdP50XbXVer();
    void cmdP50XbXCh(unsigned char b1);
    void cmdP50XbXStatus();
    void cmdP50XbXSoGet(unsigned char b1, unsigned char b2);
    void cmdP50XbXHalt();
    void cmdP50XbXPwrOff();
    void cmdP50XbXPwrOn();
    // XNop and the event queries of what the emulator does not keep.
    void cmdP50XbXNop();
    void cmdP50XbXEvent();
    void cmdP50XbXEvtLok();
    void cmdP50XbXP50Len1(char b1);
    void cmdP50XbXP50Len2(char b1, char b2);

    void cmdP50XbXSensor(unsigned char module);
    void cmdP50XbXSensOff();
    void cmdP50XbXEvtSen();
    void cmdP50XbX88pGet(unsigned char parameter);
    void cmdP50XbX88pSet(unsigned char parameter, unsigned char value);
    void cmdP50XbXs88Tim(unsigned char);
    void cmdP50XbXs88Cnt(unsigned char);

    char getEscapeChar() const { return escapeChar; }
    bool isP50Enabled() const { return p50Enabled; }
    bool isP50xEnabled() const { return p50xEnabled; }
    uint32_t getBaudRate() const { return baudRate; }
    unsigned char getSpecialOption(unsigned int number) const { return specialOptions[number]; }
    uint32_t getFeedbackBytes() const { return feedbackBytes; }
    bool isRailwareFix() const { return railwareFix; }
    bool isLeadingCr() const { return leadingCr; }

    static constexpr unsigned int BUFFER_SIZE = 63;
    static constexpr unsigned int SPECIAL_OPTIONS = 1000;

protected:
    // Registers the emulator with the first groups × 8 contacts over all busses (remembering each)
    // or removes it from exactly the contacts it registered with.
    void manageFeedbackListeners(unsigned char groups, bool add);

    char escapeChar;
    unsigned char buffer[BUFFER_SIZE];
    int32_t bufferCount;
    bool p50Enabled;
    bool p50xEnabled;
    uint32_t baudRate;
    bool leadingCr;
    std::atomic<bool> shortCircuitEvent;
    std::atomic<bool> powerChangedEvent;
    std::atomic<bool> powerOffEvent;
    unsigned char specialOptions[SPECIAL_OPTIONS];
    unsigned char breakState;
    uint32_t lastByteTime;
    uint32_t breakStartTime;
    std::set<uint16_t> reservedTurnouts;
    uint32_t feedbackBytes;
    SafeSet<unsigned char> changedModules;
    bool railwareFix;

    // The emulator lock (see the class comment).
    std::recursive_mutex mutex;

private:
    // The decoder of a binary command's address; null after answering 0C when the lookup fails.
    vorn::Pointer<zel_client::LocoDecoder> findOrRefuse(unsigned char addressLow, unsigned char addressHigh);
    // XFunc and XFuncX from first, XFuncSts and XFuncXSts from first.
    void setFunctions(unsigned char addressLow, unsigned char addressHigh, uint32_t first,
                      unsigned char functions);
    void reportFunctions(unsigned char addressLow, unsigned char addressHigh, uint32_t first);
    // Functions first to first + 7 from the bits of a byte, as far as the protocol has them.
    void setFunctionByte(vorn::Pointer<zel_client::LocoDecoder> decoder, uint32_t first, unsigned char bits);
    // Functions first to first + 7 into the bits of a byte; stops at a failure with the bits so far.
    unsigned char getFunctionByte(vorn::Pointer<zel_client::LocoDecoder> decoder, uint32_t first);

    // The changed modules with their words, three bytes each, then 0x00. Modules that could not be
    // read go back into the set.
    void reportChangedModules(const std::set<unsigned char>& modules);

    std::unique_ptr<BreakClock> clock;
    // Advanced by every byte and every qualifying break: a timer run with an older ticket is stale.
    uint64_t breakTicket;
    std::vector<vorn::Pointer<zel_client::Feedback>> registeredContacts;

    static vorn::Logger logger;
};

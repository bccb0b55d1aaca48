#pragma once

#include <cstdint>
#include <string>

#include "vandrelservice/codec/LineFramer.h"
#include "vandrelservice/commands/CommandContext.h"
#include "vandrelservice/commands/P50Commands.h"
#include "vorn/log/Logger.h"

// The Intellibox's commands for the railway as a whole and for the interface itself, carried out: the
// text lines GO, STOP, HALT, Y, "@" (warm boot), "@@" (cold boot), V and the help words; the binary
// XVer, XCh, XStatus, XSoGet, XHalt, XPwrOff, XPwrOn, the event polls XEvent and XEvtLok and the queries
// of events the interface does not keep, and P50 bytes carried in XP50Len1 and XP50Len2.
class SystemCommands {
public:
    SystemCommands(CommandContext& context, LineFramer& framer, P50Commands& p50);

    // The reset of the interface: the escape character 'X', P50 and P50X allowed, nothing half received,
    // and the interface's memory as after a reset (baud rate 0, no leading carriage return, events,
    // reservations or changed modules); the special options stay.
    void reset();

    // The text lines answer once each; a failure of the layout answers message 22 instead.
    void cmdGo();
    void cmdStop();
    void cmdHalt();
    void cmdY();
    void cmdAt();
    void cmdAtAt();
    void cmdV();
    void cmdH();

    void cmdXVer();
    // A character from 0x50 to 0x5F becomes the escape character, 0 ends P50X; else 02.
    void cmdXCh(unsigned char character);
    void cmdXStatus();
    void cmdXSoGet(uint16_t option);
    void cmdXHalt();
    void cmdXPwrOff();
    void cmdXPwrOn();
    // XNop and the event queries of what the interface does not keep.
    void cmdXNop();
    // One or two bytes of the events since the last poll: changed modules, power off, short circuit,
    // power or halt changed. A halt change stays pending while a power change is told.
    void cmdXEvent();
    void cmdXEvtLok();
    // 0x00 first, as every binary command begins with a status byte that a program waits for; then the
    // P50 bytes run from an idle decoder, and a P50 command left waiting for its second byte is dropped.
    void cmdXP50Len(const std::string& bytes);

private:
    CommandContext& context;
    LineFramer& framer;
    P50Commands& p50;

    static vorn::Logger logger;
};

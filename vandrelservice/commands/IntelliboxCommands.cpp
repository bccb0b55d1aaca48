#include "vandrelservice/commands/IntelliboxCommands.h"

#include <string>

#include "vorn/core/Exception.h"

vorn::Logger IntelliboxCommands::logger =
    vorn::Logger::getInstance(vorn::Logger::ERROR, "IntelliboxCommands");

IntelliboxCommands::IntelliboxCommands(CommandContext& commandContext, LineFramer& lineFramer,
                                       P50Commands& p50Commands)
    : context(commandContext), framer(lineFramer), p50(p50Commands), loco(commandContext),
      turnouts(commandContext), feedback(commandContext), system(commandContext, lineFramer, p50Commands),
      settings(commandContext, lineFramer) {}

void IntelliboxCommands::receive(uint8_t byte) {
    const LineFramer::Frame frame = framer.push(byte);
    if (frame == LineFramer::P50) {
        p50.run(framer.p50Command());
    } else if (frame == LineFramer::P50XA || frame == LineFramer::P50XB) {
        try {
            frame == LineFramer::P50XB ? runFramedBinary() : runFramedText();
        } catch (const vorn::Exception& e) {
            logger.info("P50X command dropped: %s", e.what());
        }
        framer.endCommand();
    }
}

void IntelliboxCommands::runFramedText() {
    P50XaCodec::Command command;
    if (P50XaCodec::decode(framer.command(), command)) {
        runText(command);
    }
}

void IntelliboxCommands::runFramedBinary() {
    P50XbCodec::Command command;
    if (P50XbCodec::decode(framer.command(), command)) {
        runBinary(command);
    }
}

void IntelliboxCommands::runText(const P50XaCodec::Command& command) {
    const int32_t p0 = command.param(0);
    const int32_t p1 = command.param(1);
    switch (command.word) {
    case P50XaCodec::EMPTY:
        // Only the carriage return and the prompt.
        context.answer("");
        break;
    case P50XaCodec::AT_AT:
        system.cmdAtAt();
        break;
    case P50XaCodec::AT:
        system.cmdAt();
        break;
    case P50XaCodec::GO:
        system.cmdGo();
        break;
    case P50XaCodec::HALT:
        system.cmdHalt();
        break;
    case P50XaCodec::HL:
    case P50XaCodec::HT:
    case P50XaCodec::HF:
    case P50XaCodec::H:
        system.cmdH();
        break;
    case P50XaCodec::STOP:
        system.cmdStop();
        break;
    case P50XaCodec::V:
        system.cmdV();
        break;
    case P50XaCodec::Y:
        system.cmdY();
        break;
    case P50XaCodec::F:
        loco.parseF(command);
        break;
    case P50XaCodec::LC:
        loco.parseLc(command);
        break;
    case P50XaCodec::L:
        loco.parseL(command);
        break;
    case P50XaCodec::TR:
        turnouts.parseTr(command);
        break;
    case P50XaCodec::T:
        turnouts.parseT(command);
        break;
    case P50XaCodec::SS:
        feedback.cmdSs(p0);
        break;
    case P50XaCodec::B:
        settings.cmdB(p0);
        break;
    case P50XaCodec::CT:
        settings.cmdCt(p0);
        break;
    case P50XaCodec::ID:
        settings.cmdId(p0);
        break;
    case P50XaCodec::MT:
        settings.cmdMt(p0, p1);
        break;
    case P50XaCodec::NR:
        settings.cmdNr(p0);
        break;
    case P50XaCodec::PX:
        settings.cmdPx(p0);
        break;
    case P50XaCodec::RT:
        settings.cmdRt(p0);
        break;
    case P50XaCodec::RW:
        settings.cmdRw();
        break;
    case P50XaCodec::SC:
        settings.cmdSc(p0, p1);
        break;
    case P50XaCodec::SE:
        settings.cmdSe(p0);
        break;
    case P50XaCodec::SO:
        settings.cmdSo(p0);
        break;
    case P50XaCodec::SR:
        settings.cmdSr(p0);
        break;
    case P50XaCodec::ST:
        settings.cmdSt(p0, p1);
        break;
    case P50XaCodec::SX:
        settings.cmdSx(p0, p1);
        break;
    case P50XaCodec::ZZA:
        settings.cmdZzA(p0);
        break;
    }
}

void IntelliboxCommands::runBinary(const P50XbCodec::Command& command) {
    switch (command.opcode) {
    case P50XbCodec::XLOK:
        loco.cmdXLok(command);
        break;
    case P50XbCodec::XLOK_STS:
        loco.cmdXLokSts(command);
        break;
    case P50XbCodec::XLOK_CFG:
        loco.cmdXLokCfg(command);
        break;
    case P50XbCodec::XFUNC:
        loco.cmdXFunc(command, 1);
        break;
    case P50XbCodec::XFUNCX:
        loco.cmdXFunc(command, 9);
        break;
    case P50XbCodec::XFUNC_STS:
        loco.cmdXFuncSts(command, 1);
        break;
    case P50XbCodec::XFUNCX_STS:
        loco.cmdXFuncSts(command, 9);
        break;
    case P50XbCodec::XFUNC34:
    case P50XbCodec::XFUNC34_STS:
        loco.cmdXFunc34();
        break;
    case P50XbCodec::XTRNT:
        turnouts.cmdXTrnt(command);
        break;
    case P50XbCodec::XTRNT_FREE:
        turnouts.cmdXTrntFree();
        break;
    case P50XbCodec::XTRNT_STS:
        turnouts.cmdXTrntSts(command);
        break;
    case P50XbCodec::XTRNT_GRP:
        turnouts.cmdXTrntGrp(command);
        break;
    case P50XbCodec::XSENSOR:
        feedback.cmdXSensor(command.value);
        break;
    case P50XbCodec::XSENS_OFF:
        feedback.cmdXSensOff();
        break;
    case P50XbCodec::X88P_GET:
        feedback.cmdX88pGet(command.value);
        break;
    case P50XbCodec::X88P_SET:
        feedback.cmdX88pSet(command.value, command.flags);
        break;
    case P50XbCodec::XS88_TIM:
    case P50XbCodec::XS88_CNT:
        feedback.cmdXs88();
        break;
    case P50XbCodec::XEVT_SEN:
        feedback.cmdXEvtSen();
        break;
    case P50XbCodec::XVER:
        system.cmdXVer();
        break;
    case P50XbCodec::XCH:
        system.cmdXCh(command.value);
        break;
    case P50XbCodec::XSTATUS:
        system.cmdXStatus();
        break;
    case P50XbCodec::XSO_GET:
        system.cmdXSoGet(command.address);
        break;
    case P50XbCodec::XHALT:
        system.cmdXHalt();
        break;
    case P50XbCodec::XPWR_OFF:
        system.cmdXPwrOff();
        break;
    case P50XbCodec::XPWR_ON:
        system.cmdXPwrOn();
        break;
    case P50XbCodec::XNOP:
    case P50XbCodec::XEVT_TRN:
    case P50XbCodec::XEVT_IR:
    case P50XbCodec::XEVT_LN:
    case P50XbCodec::XEVT_PT:
    case P50XbCodec::XEVT_TKR:
    case P50XbCodec::XEVT_MEM:
        system.cmdXNop();
        break;
    case P50XbCodec::XEVENT:
        system.cmdXEvent();
        break;
    case P50XbCodec::XEVT_LOK:
        system.cmdXEvtLok();
        break;
    case P50XbCodec::XP50_LEN1:
        system.cmdXP50Len(std::string(1, static_cast<char>(command.value)));
        break;
    case P50XbCodec::XP50_LEN2:
        system.cmdXP50Len(std::string{static_cast<char>(command.value), static_cast<char>(command.flags)});
        break;
    }
}

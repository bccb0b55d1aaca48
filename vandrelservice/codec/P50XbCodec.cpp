#include "vandrelservice/codec/P50XbCodec.h"

namespace {

// Where a command keeps its values in the bytes after the opcode.
enum Form : uint8_t {
    // Nothing after the opcode.
    BARE,
    // Address low and high, then the value and the flags (XLok, where bit 7 of the speed is not part of
    // it; XFunc34, where every bit is) or the value alone (XFunc).
    LOCO_VALUE_FLAGS,
    LOCO_VALUE,
    // Address low and high.
    ADDRESS,
    // Address low, then the three high bits of the address with the flag bits (XTrnt).
    TURNOUT,
    // One byte, or two (the value, then the flags).
    VALUE,
    VALUE_FLAGS
};

struct Layout {
    P50XbCodec::Opcode opcode;
    Form form;
};

const Layout layouts[] = {
    {P50XbCodec::XLOK, LOCO_VALUE_FLAGS},
    {P50XbCodec::XLOK_STS, ADDRESS},
    {P50XbCodec::XLOK_CFG, ADDRESS},
    {P50XbCodec::XFUNC, LOCO_VALUE},
    {P50XbCodec::XFUNCX, LOCO_VALUE},
    {P50XbCodec::XFUNC34, LOCO_VALUE_FLAGS},
    {P50XbCodec::XFUNC_STS, ADDRESS},
    {P50XbCodec::XFUNCX_STS, ADDRESS},
    {P50XbCodec::XFUNC34_STS, ADDRESS},
    {P50XbCodec::XTRNT, TURNOUT},
    {P50XbCodec::XTRNT_FREE, BARE},
    {P50XbCodec::XTRNT_STS, ADDRESS},
    {P50XbCodec::XTRNT_GRP, VALUE},
    {P50XbCodec::XSENSOR, VALUE},
    {P50XbCodec::XSENS_OFF, BARE},
    {P50XbCodec::X88P_GET, VALUE},
    {P50XbCodec::X88P_SET, VALUE_FLAGS},
    {P50XbCodec::XS88_TIM, VALUE},
    {P50XbCodec::XS88_CNT, VALUE},
    {P50XbCodec::XVER, BARE},
    {P50XbCodec::XCH, VALUE},
    {P50XbCodec::XSTATUS, BARE},
    {P50XbCodec::XSO_GET, ADDRESS},
    {P50XbCodec::XHALT, BARE},
    {P50XbCodec::XPWR_OFF, BARE},
    {P50XbCodec::XPWR_ON, BARE},
    {P50XbCodec::XNOP, BARE},
    {P50XbCodec::XP50_LEN1, VALUE},
    {P50XbCodec::XP50_LEN2, VALUE_FLAGS},
    {P50XbCodec::XEVENT, BARE},
    {P50XbCodec::XEVT_LOK, BARE},
    {P50XbCodec::XEVT_TRN, BARE},
    {P50XbCodec::XEVT_SEN, BARE},
    {P50XbCodec::XEVT_IR, BARE},
    {P50XbCodec::XEVT_LN, BARE},
    {P50XbCodec::XEVT_PT, BARE},
    {P50XbCodec::XEVT_TKR, BARE},
    {P50XbCodec::XEVT_MEM, BARE},
};

// The bytes after the opcode, by form.
const unsigned int argumentBytes[] = {0, 4, 3, 2, 2, 1, 2};

const Layout* layoutOf(uint8_t opcode) {
    for (const Layout& layout : layouts) {
        if (layout.opcode == opcode) {
            return &layout;
        }
    }
    return nullptr;
}

} // namespace

unsigned int P50XbCodec::length(uint8_t opcode) {
    const Layout* layout = layoutOf(opcode);
    return layout == nullptr ? 0 : 1 + argumentBytes[layout->form];
}

bool P50XbCodec::decode(const std::string& bytes, Command& command) {
    const Layout* layout = bytes.empty() ? nullptr : layoutOf(static_cast<uint8_t>(bytes[0]));
    if (layout == nullptr || bytes.size() < 1 + argumentBytes[layout->form]) {
        return false;
    }
    auto byte = [&bytes](std::size_t i) { return static_cast<uint8_t>(bytes[i]); };
    command = Command();
    command.opcode = layout->opcode;
    switch (layout->form) {
    case LOCO_VALUE_FLAGS:
        command.value = static_cast<uint8_t>(layout->opcode == P50XbCodec::XLOK ? byte(3) & 0x7F : byte(3));
        command.flags = byte(4);
        command.address = static_cast<uint16_t>(byte(1) + 256u * byte(2));
        break;
    case LOCO_VALUE:
        command.value = byte(3);
        command.address = static_cast<uint16_t>(byte(1) + 256u * byte(2));
        break;
    case ADDRESS:
        command.address = static_cast<uint16_t>(byte(1) + 256u * byte(2));
        break;
    case TURNOUT:
        // The flag bits of the second byte never change the address.
        command.address = static_cast<uint16_t>(byte(1) + 256u * (byte(2) & 0x07u));
        command.flags = byte(2) & 0xF8;
        break;
    case VALUE_FLAGS:
        command.flags = byte(2);
        command.value = byte(1);
        break;
    case VALUE:
        command.value = byte(1);
        break;
    case BARE:
        break;
    }
    return true;
}

std::string P50XbCodec::encode(const Command& command) {
    const Layout* layout = layoutOf(command.opcode);
    std::string bytes(1, static_cast<char>(command.opcode));
    const char low = static_cast<char>(command.address & 0xFF);
    const char high = static_cast<char>(command.address >> 8);
    switch (layout == nullptr ? BARE : layout->form) {
    case LOCO_VALUE_FLAGS:
        return bytes + low + high + static_cast<char>(command.value) + static_cast<char>(command.flags);
    case LOCO_VALUE:
        return bytes + low + high + static_cast<char>(command.value);
    case ADDRESS:
        return bytes + low + high;
    case TURNOUT:
        return bytes + low + static_cast<char>((high & 0x07) | command.flags);
    case VALUE_FLAGS:
        return bytes + static_cast<char>(command.value) + static_cast<char>(command.flags);
    case VALUE:
        return bytes + static_cast<char>(command.value);
    case BARE:
        break;
    }
    return bytes;
}

std::string P50XbCodec::versionRecords() {
    static const char records[] = {0x02, 0x00, 0x10, 0x02, 0x00, 0x10, 0x01, 0x10, 0x01, 0x10,
                                   0x01, 0x10, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    return std::string(records, sizeof records);
}

std::string P50XbCodec::events(const Events& events) {
    uint8_t second = 0;
    if (events.shortCircuit) {
        second |= 0x01;
    }
    if (events.powerOrHaltChanged) {
        second |= 0x40;
    }
    uint8_t first = 0;
    if (events.changedModules) {
        first |= 0x04;
    }
    if (events.powerOff) {
        first |= 0x08;
    }
    if (second != 0) {
        first |= 0x80;
    }
    std::string bytes(1, static_cast<char>(first));
    if (second != 0) {
        bytes += static_cast<char>(second);
    }
    return bytes;
}

uint8_t P50XbCodec::locoFlags(const bool functions[5], uint32_t count, bool rearwards) {
    uint8_t flags = 0;
    for (uint32_t i = 1; i <= 4; ++i) {
        if (count > i && functions[i]) {
            flags |= static_cast<uint8_t>(1u << (i - 1));
        }
    }
    if (count > 0 && functions[0]) {
        flags |= 0x10;
    }
    if (!rearwards) {
        flags |= 0x20;
    }
    return flags;
}

#include "zelservice/signal/MotorolaFormat.h"

#include "zelservice/signal/BitStream.h"

namespace {

constexpr uint32_t WORD_BITS = 18;
constexpr uint32_t FUNCTION_TRIT = 8;
constexpr uint32_t DATA = 10;
// The most elements one state change makes: toggle pair, two speed pairs (M5), four function pairs and
// the function-decoder word.
constexpr unsigned char MAX_STATE_ELEMENTS = 15;

// Packet kinds of one locomotive in the signal FIFO: the function-decoder word must not take the place of
// a waiting direction word, which has the same function index 0.
constexpr uint8_t LOCO_WORDS = 0;
constexpr uint8_t FUNCTION_DECODER_WORD = 1;

vorn::Pointer<LocoProtocol> protocol(const char* id) {
    return vorn::DynamicPointer<LocoProtocol>(new LocoProtocol(id));
}

vorn::Pointer<FifoElement> elementArray(unsigned char size) {
    return vorn::DynamicPointer<FifoElement>(new FifoElement[size], size);
}

// A 0/1 flag as one trit: (0, 0) or (1, 1).
void setTrit(vorn::BitArray& word, uint32_t position, bool on) {
    word.setIntTri(on ? 1 : 0, position, 2, 0);
}

// Whether a programming procedure runs on this thread. The procedures reach their toggle words through
// the signal manager's setGl, which builds them on the same thread before it returns.
thread_local bool programming = false;

// Marks the procedure's run on this thread.
class Programming {
public:
    Programming() : outer(programming) { programming = true; }
    ~Programming() { programming = outer; }
    Programming(const Programming&) = delete;
    Programming& operator=(const Programming&) = delete;

private:
    bool outer;
};

} // namespace

const unsigned char MotorolaFormat::uAdrMotorolaBin[175] = {
    // 81-96
    0x02, 0x06, 0xE9, 0x0E, 0x12, 0x16, 0x1A, 0x1E, 0x22, 0x26, 0x2A, 0x2E, 0x32, 0x36, 0x3A, 0x3E,
    // 97-112
    0x42, 0x46, 0x4A, 0x4E, 0x52, 0x56, 0x5A, 0x5E, 0x62, 0x66, 0x6A, 0x6E, 0x72, 0x76, 0x7A, 0x7E,
    // 113-128
    0x82, 0x86, 0x8A, 0x8E, 0x92, 0x96, 0x9A, 0x9E, 0xA2, 0xA6, 0xF9, 0xAE, 0xB2, 0xB6, 0xBA, 0xBE,
    // 129-144
    0xC2, 0xC6, 0xCA, 0xCE, 0xD2, 0xD6, 0xDA, 0xDE, 0xE2, 0xE6, 0xEA, 0xEE, 0xF2, 0xF6, 0xFA, 0xFE,
    // 145-160
    0x08, 0x18, 0x28, 0x38, 0x48, 0x58, 0x68, 0x78, 0x88, 0x98, 0xA8, 0xB8, 0xC8, 0xD8, 0xE8, 0xF8,
    // 161-176
    0x0B, 0x1B, 0x2B, 0x3B, 0x4B, 0x5B, 0x6B, 0x7B, 0x8B, 0x9B, 0xAB, 0xBB, 0xCB, 0xDB, 0xEB, 0xFB,
    // 177-192
    0x09, 0x19, 0x29, 0x39, 0x49, 0x59, 0x69, 0x79, 0x89, 0x99, 0xA9, 0xB9, 0xC9, 0xD9, 0x0A, 0xAA,
    // 193-208
    0x20, 0x60, 0xA0, 0xE0, 0x23, 0x63, 0xA3, 0xE3, 0x21, 0x61, 0xA1, 0xE1, 0x2C, 0x6C, 0xAC, 0xEC,
    // 209-224
    0x2F, 0x6F, 0xAF, 0xEF, 0x2D, 0x6D, 0xAD, 0xED, 0x24, 0x64, 0xA4, 0xE4, 0x27, 0x67, 0xA7, 0xE7,
    // 225-240
    0x25, 0x65, 0xA5, 0xE5, 0x80, 0x83, 0x81, 0x8C, 0x8F, 0x8D, 0x84, 0x87, 0x85, 0xB0, 0xB3, 0xB1,
    // 241-255
    0xBC, 0xBF, 0xBD, 0xB4, 0xB7, 0xB5, 0x90, 0x93, 0x91, 0x9C, 0x9F, 0x9D, 0x94, 0x97, 0x95};

vorn::Logger MotorolaFormat::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "MotorolaFormat");

MotorolaFormat::MotorolaFormat(SignalManager& signalManager,
                               vorn::Pointer<ConfigMotorolaFormat> configuration)
    : DigitalFormat(signalManager), config(configuration) {}

MotorolaFormat::~MotorolaFormat() = default;

void MotorolaFormat::writeAddress(vorn::BitArray& word, unsigned int address) {
    if (address > 80) {
        word.setInt(uAdrMotorolaBin[address - 81], 0, 8);
        return;
    }
    // Four open trits (the number 80) are the idle address 0, so address 80 takes the number 0.
    unsigned int number = address == 0 ? 80 : address == 80 ? 0 : address;
    word.setIntTri(number, 0, 8, 1);
}

std::string MotorolaFormat::zusatzFktEFGH(unsigned char kind, unsigned int speed, LocoDirection direction,
                                          bool on) {
    if (kind == 0) {
        bool slow = speed <= 6;
        if (direction == DIRECTION_REARWARDS) {
            return slow ? "1011" : "1010";
        }
        return slow ? "0101" : "0100";
    }
    struct FunctionPatterns {
        const char* off;
        const char* on;
        unsigned int offException;
        unsigned int onException;
    };
    static const FunctionPatterns functions[] = {
        {"1100", "1101", 2, 10}, {"0010", "0011", 3, 11}, {"0110", "0111", 5, 13}, {"1110", "1111", 6, 14}};
    const FunctionPatterns& f = functions[kind - 1];
    if (on) {
        return speed == f.onException ? "0101" : f.on;
    }
    return speed == f.offException ? "1010" : f.off;
}

void MotorolaFormat::setEFGH(vorn::BitArray& word, const std::string& pattern) {
    for (uint32_t i = 0; i < 4; ++i) {
        word.setInt(pattern[i] == '1' ? 1 : 0, DATA + 1 + 2 * i, 1);
    }
}

vorn::BitArray MotorolaFormat::createBitArray(Gld& state, unsigned char kind) {
    vorn::BitArray word(WORD_BITS);
    writeAddress(word, state.getAddress());

    unsigned int version = state.getProtocol()->getVersion();
    unsigned int v = 0;
    unsigned int s = 0;
    bool halfStep = false;
    unsigned int step = state.getSpeed();
    if (state.isEmergencyStop()) {
        v = 0;
    } else if (state.isToggleImpulse()) {
        // Speed value 1 is the direction change command.
        v = 1;
    } else if (step == 0) {
        v = 0;
    } else if (version == 3) {
        // 28 steps on 14 speed values: the even steps are marked as half steps in the function trit.
        unsigned int t = step + 1;
        halfStep = t % 2 != 0;
        s = t / 2;
        v = s + 1;
    } else {
        v = step + 1;
        s = step;
    }

    bool f0 = state.getFunction(0);
    if (halfStep) {
        word.setInt(f0 ? 2 : 1, FUNCTION_TRIT, 2);
    } else {
        setTrit(word, FUNCTION_TRIT, f0);
    }

    if (version <= 1) {
        for (uint32_t i = 0; i < 4; ++i) {
            setTrit(word, DATA + 2 * i, ((v >> i) & 1) != 0);
        }
        return word;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        word.setInt((v >> i) & 1, DATA + 2 * i, 1);
    }
    bool on = kind != 0 && kind < state.getNumberOfFunctions() && state.getFunction(kind);
    setEFGH(word, zusatzFktEFGH(kind, s, state.getDirection(), on));
    return word;
}

vorn::BitArray MotorolaFormat::createBitArray(Gld& state) {
    vorn::BitArray word(WORD_BITS);
    writeAddress(word, state.getAddress());
    setTrit(word, FUNCTION_TRIT, true);
    for (uint16_t i = 0; i < 4; ++i) {
        setTrit(word, DATA + 2 * i, state.getFunction(static_cast<uint16_t>(i + 1)));
    }
    return word;
}

vorn::BitArray MotorolaFormat::createBitArray(Gad& command) {
    vorn::BitArray word(WORD_BITS);
    word.setIntTri(command.getAddress(), 0, 8, 1);
    setTrit(word, FUNCTION_TRIT, false);
    unsigned int port = command.getPort();
    if (config->isReverseSwitch()) {
        port ^= 1;
    }
    for (uint32_t i = 0; i < 3; ++i) {
        setTrit(word, DATA + 2 * i, ((port >> i) & 1) != 0);
    }
    setTrit(word, DATA + 6, command.getAction() != 0);
    return word;
}

uint8_t MotorolaFormat::shortDataFlag() {
    return manager.isShortDataMode() ? BITSTREAM_SHORT_DATA : 0;
}

FifoElement MotorolaFormat::createFiFoElement(Gld& state, unsigned char kind) {
    FifoElement element = createFiFoElement(state, createBitArray(state, kind));
    element.functionIndex = kind;
    element.packetKind = LOCO_WORDS;
    uint8_t flags = static_cast<uint8_t>(element.bitStream.flags | BITSTREAM_MOTOROLA | shortDataFlag());
    if (config->isDip3()) {
        flags = static_cast<uint8_t>(flags | BITSTREAM_MOTOROLA_DIP3);
    }
    element.bitStream.flags = flags;
    return element;
}

FifoElement MotorolaFormat::createFiFoElement(Gld& state) {
    FifoElement element = createFiFoElement(state, createBitArray(state));
    element.protocolType = MOTOROLA;
    element.packetKind = FUNCTION_DECODER_WORD;
    element.bitStream.flags =
        static_cast<uint8_t>(BITSTREAM_MOTOROLA | BITSTREAM_MOTOROLA_WORD | shortDataFlag());
    return element;
}

FifoElement MotorolaFormat::createFiFoElement(Gad& command) {
    FifoElement element = createFiFoElement(command, createBitArray(command));
    element.bitStream.flags =
        static_cast<uint8_t>(BITSTREAM_MOTOROLA | BITSTREAM_MOTOROLA_WORD | shortDataFlag());
    return element;
}

void MotorolaFormat::filterGld(Gld& state) {
    if (!config->isDip2() && state.getProtocol()->getVersion() > 1) {
        state.setProtocol(protocol("M1"));
    }
}

vorn::Pointer<FifoElement> MotorolaFormat::createFiFoElements(Gld& state, vorn::Pointer<Gld> previous,
                                                              unsigned char& count) {
    filterGld(state);
    vorn::Pointer<FifoElement> elements = elementArray(MAX_STATE_ELEMENTS);
    int32_t n = 0;
    auto twice = [&elements, &n](const FifoElement& element) {
        *elements[n++] = element;
        *elements[n++] = element;
    };
    unsigned int version = state.getProtocol()->getVersion();
    bool dip1 = config->isDip1();

    // Decoders that only know M1 follow a direction change of an M2 locomotive by the M1 toggle command.
    if (!dip1 && version == 2 &&
        ((!previous.isNull() && (state.getDirection() & 1) != (previous->getDirection() & 1)) ||
         state.isToggleImpulse())) {
        Gld toggle(state);
        toggle.setSpeed(0);
        toggle.setProtocol(protocol("M1"));
        toggle.setToggleImpulse(true);
        FifoElement element = createFiFoElement(toggle, 0);
        // An impulse, not a state: a later change must not take its place, or two toggles become one.
        // Two waiting direction toggles of one locomotive cancel in the FIFO; a programming procedure's
        // toggle is a signal to the decoder and must go out.
        element.replaceable = false;
        element.toggle = programming ? FifoElement::PROGRAMMING_TOGGLE : FifoElement::DIRECTION_TOGGLE;
        twice(element);
    }

    // The emergency-stop flag counts as a speed change: a stop at an unchanged step must reach the
    // decoder at once, not with the next refresh.
    if (previous.isNull() || state.getSpeed() != previous->getSpeed() ||
        state.getDirection() != previous->getDirection() ||
        state.isEmergencyStop() != previous->isEmergencyStop() ||
        state.getFunction(0) != previous->getFunction(0)) {
        if (version == 5) {
            // 27 steps: a half step is the neighbouring full step followed by the base step.
            unsigned int step = state.getSpeed();
            unsigned int base = (step + 1) / 2;
            Gld neighbour(state);
            neighbour.setSpeed(step % 2 == 0 ? base + 1 : base - 1);
            twice(createFiFoElement(neighbour, 0));
            state.setSpeed(base);
        }
        twice(createFiFoElement(state, 0));
    }

    if (version >= 2) {
        for (unsigned char kind = 1; kind <= 4; ++kind) {
            if (previous.isNull() || state.getFunction(kind) != previous->getFunction(kind)) {
                twice(createFiFoElement(state, kind));
            }
        }
    }

    if (!dip1) {
        bool changed = previous.isNull();
        for (uint16_t i = 1; i <= 4 && !changed; ++i) {
            changed = state.getFunction(i) != previous->getFunction(i);
        }
        if (changed) {
            *elements[n++] = createFiFoElement(state);
        }
    }
    count = static_cast<unsigned char>(n);
    return elements;
}

vorn::Pointer<FifoElement> MotorolaFormat::createFiFoElements(Gad& command, unsigned char& count) {
    vorn::Pointer<FifoElement> elements = elementArray(1);
    *elements = createFiFoElement(command);
    count = 1;
    return elements;
}

vorn::Pointer<FifoElement> MotorolaFormat::handleRefresh(Gld& state, unsigned char& count, uint32_t counter) {
    filterGld(state);
    unsigned int version = state.getProtocol()->getVersion();
    unsigned int kind;
    if (!config->isDip1() && config->isMfdRefresh() && state.getAddress() != 0) {
        kind = version <= 1 ? 5 : counter % 5 + 1;
    } else {
        kind = version <= 1 ? 0 : counter % 4 + 1;
    }
    if (version == 5) {
        state.setSpeed((state.getSpeed() + 1) / 2);
    }
    vorn::Pointer<FifoElement> elements = elementArray(2);
    *elements[0] = createFiFoElement(state, 0);
    count = 1;
    if (kind == 5) {
        *elements[1] = createFiFoElement(state);
        count = 2;
    } else if (kind != 0) {
        *elements[1] = createFiFoElement(state, static_cast<unsigned char>(kind));
        count = 2;
    }
    return elements;
}

Gld MotorolaFormat::programState(unsigned int address, bool f0, bool toggle) {
    vorn::Pointer<bool> functions = vorn::DynamicPointer<bool>(new bool[1]{f0}, 1);
    Gld state(protocol("M2"), address, DIRECTION_FORWARDS, 0, functions);
    state.setToggleImpulse(toggle);
    return state;
}

void MotorolaFormat::setGlAndWait(Gld& state, uint32_t milliseconds) {
    manager.setGl(state);
    manager.wait(milliseconds);
}

void MotorolaFormat::startProgramMode(unsigned int address, SignalManager::ProgramModeEnum mode) {
    Programming procedure;
    if (mode == PROGRAM_MODE_STANDARD) {
        startProgramModeStandard(address);
    } else if (mode == PROGRAM_MODE_LONG_TOGGLE) {
        startProgramModeLongToggle(address);
    }
}

// The decoder enters programming mode when it sees the direction toggle as track power comes on.
void MotorolaFormat::startProgramModeStandard(unsigned int address) {
    bool powered = manager.isPower();
    DigitalFormat::startProgramMode(address, PROGRAM_MODE_STANDARD);
    if (powered && !manager.isPower()) {
        manager.wait(1000);
    }
    Gld toggle = programState(address, false, true);
    manager.setGl(toggle);
    manager.setPower(true);
    manager.wait(1000);
    Gld plain = programState(address, false, false);
    manager.setGl(plain);
}

// The decoder enters programming mode after a direction toggle held for a long time.
void MotorolaFormat::startProgramModeLongToggle(unsigned int address) {
    DigitalFormat::startProgramMode(address, PROGRAM_MODE_LONG_TOGGLE);
    manager.setPower(true);
    manager.wait(1000);
    Gld lit = programState(address, true, false);
    setGlAndWait(lit, 1000);
    Gld toggle = programState(address, true, true);
    setGlAndWait(toggle, 8000);
    Gld plain = programState(address, true, false);
    manager.setGl(plain);
}

// The register number and then the value, each sent as an address followed by a direction toggle.
void MotorolaFormat::writeCvRegister(unsigned int cv, unsigned int value) {
    Programming procedure;
    // The address coding sends 80 as four 0 trits, which is how the decoder reads the value 0.
    const unsigned int addresses[2] = {cv, value == 0 ? 80 : value};
    for (int i = 0; i < 2; ++i) {
        Gld plain = programState(addresses[i], false, false);
        setGlAndWait(plain, 500);
        Gld toggle = programState(addresses[i], false, true);
        setGlAndWait(toggle, 500);
        setGlAndWait(plain, i == 0 ? 500 : 2000);
    }
}

void MotorolaFormat::endProgramMode() {
    DigitalFormat::endProgramMode();
    manager.wait(1000);
}

#pragma once

#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "vorn/text/BitArray.h"
#include "zelservice/signal/DigitalFormat.h"
#include "zelservice/vocabulary/ConfigMotorolaFormat.h"

// The Motorola track format: 18-bit words of nine trits (four address trits, the function trit, four
// data trits) for the locomotive protocols M1 to M5, their function decoders and Motorola accessory
// decoders, and the two ways of putting a decoder into programming mode. Index 0 of a word is the first
// bit on the track.
//
// The settings are read anew on every use, so a changed configuration takes effect with the next packet.
class MotorolaFormat : public DigitalFormat {
public:
    // The activation procedures of startProgramMode.
    static constexpr SignalManager::ProgramModeEnum PROGRAM_MODE_STANDARD =
        static_cast<SignalManager::ProgramModeEnum>(1);
    static constexpr SignalManager::ProgramModeEnum PROGRAM_MODE_LONG_TOGGLE =
        static_cast<SignalManager::ProgramModeEnum>(2);

    MotorolaFormat(SignalManager& manager, vorn::Pointer<ConfigMotorolaFormat> config);
    ~MotorolaFormat() override;

    // Words. kind 0 is the direction word, 1 to 4 the word that carries F1 to F4 in the extension bits (M1
    // words have none: kind changes nothing).
    vorn::BitArray createBitArray(Gld& state, unsigned char kind);
    // The word of a function decoder at the locomotive's address: F1 to F4 as trits.
    vorn::BitArray createBitArray(Gld& state);
    vorn::BitArray createBitArray(Gad& command);

    // Elements of the words above, with their flags.
    FifoElement createFiFoElement(Gld& state, unsigned char kind);
    FifoElement createFiFoElement(Gld& state);
    FifoElement createFiFoElement(Gad& command);
    using DigitalFormat::createFiFoElement;

    // Up to 15 elements: the M1 toggle pair, the speed words, the changed function words and the
    // function-decoder word. The toggle pair is a direction toggle for the FIFO, or a programming toggle
    // when one of the programming procedures below asks for it.
    vorn::Pointer<FifoElement> createFiFoElements(Gld& state, vorn::Pointer<Gld> previous,
                                                  unsigned char& count) override;
    vorn::Pointer<FifoElement> createFiFoElements(Gad& command, unsigned char& count) override;
    // The direction word and, in turn by counter, one function word or the function-decoder word.
    vorn::Pointer<FifoElement> handleRefresh(Gld& state, unsigned char& count, uint32_t counter) override;

    // Blocks the caller for the procedure's waits, which go through the manager's wait.
    void startProgramMode(unsigned int address, SignalManager::ProgramModeEnum mode) override;
    void endProgramMode() override;
    void writeCvRegister(unsigned int cv, unsigned int value) override;

    // The extension bits E F G H: kind 0 carries the direction, 1 to 4 the state of F1 to F4; speed is the
    // word's speed value less one (0 to 14). Where a function's pattern would repeat the word's speed bits,
    // so that the data read as M1 trits, 1010 (off) or 0101 (on) takes its place.
    static std::string zusatzFktEFGH(unsigned char kind, unsigned int speed, LocoDirection direction,
                                     bool on);
    // "EFGH" of "0" and "1" at indexes 11, 13, 15 and 17.
    static void setEFGH(vorn::BitArray& word, const std::string& pattern);

    // The address patterns of locomotive addresses 81 to 255, bit 0 first on the track.
    static const unsigned char uAdrMotorolaBin[175];

private:
    // Without Dip2 every Motorola locomotive is driven as M1.
    void filterGld(Gld& state);
    void startProgramModeStandard(unsigned int address);
    void startProgramModeLongToggle(unsigned int address);
    // The temporary state of the programming procedures.
    static Gld programState(unsigned int address, bool f0, bool toggle);
    // Hands the state to the manager and waits.
    void setGlAndWait(Gld& state, uint32_t milliseconds);
    static void writeAddress(vorn::BitArray& word, unsigned int address);
    uint8_t shortDataFlag();

    static vorn::Logger logger;

    vorn::Pointer<ConfigMotorolaFormat> config;
};

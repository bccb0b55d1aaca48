// Any bytes from the control program into an attached Intellibox emulation: the P50, P50Xa and P50Xb
// framing and every command it reaches, over a scripted port and a fake ZelService that answers at
// once. Nothing may crash, hang or trip the sanitizers. The first byte chooses how the rest is cut
// into reads; each input starts from a freshly initialised emulation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vandrelservice/EmulatorIB.h"
#include "vandrelservice/tests/EmulatorRig.h"

namespace {

struct Setup {
    Setup() {
        rig.configure("<FunctionGroup Type=\"Power\"><SystemId>1</SystemId></FunctionGroup>"
                      "<FunctionGroup Type=\"Control\"><SystemId>1</SystemId></FunctionGroup>"
                      "<FunctionGroup Type=\"Switch\"><SystemId>1</SystemId></FunctionGroup>"
                      "<FunctionGroup Type=\"Feedback\"><SystemId>1</SystemId></FunctionGroup>");
        emulator = vorn::DynamicPointer<EmulatorIB>(new EmulatorIB(rig.config, rig.client.service, rig.link));
        rig.emulator = emulator;
        emulator->attach();
    }
    emu::EmulatorRig rig;
    vorn::Pointer<EmulatorIB> emulator;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once and kept: the connection and the port stay up between inputs.
    static Setup* setup = new Setup();
    if (size == 0) return 0;
    setup->emulator->init();
    const size_t chunk = 1 + data[0] % 64;
    for (size_t at = 1; at < size; at += chunk) {
        std::vector<int> bytes;
        for (size_t i = at; i < size && i < at + chunk; ++i)
            bytes.push_back(data[i]);
        setup->rig.bytes(bytes);
    }
    return 0;
}

// The client library's programming track against the real ZelService on both simulators: programming
// mode, a CV write that moves a DCC decoder, the decoder finder on an mfx decoder, and a short circuit
// that ends programming, as the decoder models on the simulated track and a second client see them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/StationService.h"
#include "vorn/core/Pointer.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/FunctionGroupPower.h"
#include "zel_client/model/FunctionGroupProgram.h"
#include "zel_client/model/ProgramMode.h"
#include "zel_client/model/ProgramTrack.h"
#include "zel_client/model/ZelService.h"
#include "zel_client/tests/doubles/ClientHandle.h"
#include "zel_client/tests/doubles/ProgramCallLog.h"

namespace {

using e2e::LayoutStationService;
using rig::Lines;
using rig::ProgramCallLog;
using vorn::Pointer;
using zel_client::FunctionGroupProgram;
using zel_client::ProgramMode;

// A client program on the rig's service, listening to the command station's programming group.
class Programmer : public rig::ClientHandle {
public:
    explicit Programmer(uint32_t port)
        : rig::ClientHandle(
              vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector("127.0.0.1", port))) {
        service->connect();
        program = service->getDigitalSystem(1)->getFunctionGroupProgram();
        program->addListener(vorn::StaticPointer<zel_client::FunctionGroupProgramListener>(&heard));
    }

    ~Programmer() {
        program->removeListener(vorn::StaticPointer<zel_client::FunctionGroupProgramListener>(&heard));
        service->disconnect();
    }

    ProgramCallLog heard;
    Pointer<FunctionGroupProgram> program;
};

// The decoder models' lines: what "decoder get" answers before its "ok".
Lines decoders(LayoutStationService& layout) {
    const std::size_t before = layout.station->getLines().size();
    if (!layout.simulate("decoder get")) return {};
    Lines lines = layout.station->getLines();
    Lines models(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    if (!models.empty() && models.back() == "ok") models.pop_back();
    return models;
}

// The models take a packet some time after the service has answered: asked again until they show it.
Lines awaitDecoders(LayoutStationService& layout, const Lines& expected) {
    const auto end = std::chrono::steady_clock::now() + e2e::patience;
    Lines lines = decoders(layout);
    while (lines != expected && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lines = decoders(layout);
    }
    return lines;
}

TEST(ClientProgramE2eTest, ADccDecoderIsProgrammedAnMfxDecoderFoundAndAShortEndsProgramming) {
    LayoutStationService layout(true);
    ASSERT_TRUE(layout.start("<Protocols><Quenor><Enabled>1</Enabled></Quenor></Protocols>"));
    ASSERT_TRUE(layout.simulate("decoder add dcc 3"));
    ASSERT_TRUE(layout.simulate("decoder add mfx 12345678"));
    Programmer a(layout.port);
    Programmer b(layout.port);

    // The station's one programming track, with the decoder finder since mfx is enabled.
    Pointer<Pointer<zel_client::ProgramTrack>> tracks = a.program->getProgramTracks();
    ASSERT_EQ(1, tracks.size());
    EXPECT_EQ("Main track", (*tracks[0])->getDescription());
    Pointer<Pointer<zel_client::ProgramProtocol>> protocols = (*tracks[0])->getProgramProtocols();
    ASSERT_EQ(2, protocols.size());
    EXPECT_EQ("DCC 16127 1024 255", (*protocols[0])->getDescription() + " " +
                                        std::to_string((*protocols[0])->getMaxAddress()) + " " +
                                        std::to_string((*protocols[0])->getMaxCvRegister()) + " " +
                                        std::to_string((*protocols[0])->getMaxCvValue()));
    EXPECT_TRUE(a.program->isQuenorFinderSupported());

    a.service->getDigitalSystem(1)->getFunctionGroupPower()->setPower(true);
    Pointer<ProgramMode> mode = a.program->setProgramMode(0, "D", 3, ProgramMode::PROGRAM_MODE_STANDARD);
    EXPECT_EQ("0 D 3 1", ProgramCallLog::describe(mode));
    EXPECT_TRUE(mode == a.program->getProgramMode());
    ASSERT_TRUE(b.heard.awaitCall("mode 0 D 3 1"));

    // CV 1 is the short address: the decoder moves, and the kept mode follows it.
    a.program->writeCvRegister(1, 5);
    EXPECT_EQ(5u, mode->getAddress());
    EXPECT_TRUE(mode == a.program->getProgramMode());
    EXPECT_EQ((Lines{"dcc 3 address 5 cv 1=5", "mfx 12345678 address none functions none"}),
              awaitDecoders(layout, {"dcc 3 address 5 cv 1=5", "mfx 12345678 address none functions none"}));

    EXPECT_EQ("0  0 0", ProgramCallLog::describe(a.program->clearProgramMode()));
    ASSERT_TRUE(b.heard.awaitCall("mode 0  0 0"));

    // The decoder finder: the last id of the scan is the decoder's, and only it gets the function.
    EXPECT_EQ("0 X 1 1", ProgramCallLog::describe(
                             a.program->setProgramMode(0, "X", 1, ProgramMode::PROGRAM_MODE_STANDARD)));
    a.program->findQuenor(5, 3, 305419895, 305419896);
    EXPECT_EQ((Lines{"progress 305419895 @caller", "progress 305419896 @caller"}), a.heard.withThreads(a));
    EXPECT_EQ((Lines{"dcc 3 address 5 cv 1=5", "mfx 12345678 address 5 functions 3"}),
              awaitDecoders(layout, {"dcc 3 address 5 cv 1=5", "mfx 12345678 address 5 functions 3"}));

    // A short circuit that outlasts its delay ends programming: every client hears both.
    ASSERT_TRUE(layout.simulate("short on"));
    ASSERT_TRUE(a.heard.awaitCall("mode 0  0 0"));
    ASSERT_TRUE(layout.simulate("short off"));
    ASSERT_TRUE(a.heard.awaitCall("program short 0"));
    ASSERT_TRUE(b.heard.awaitCall("program short 0"));
    EXPECT_EQ(
        (Lines{"progress 305419895 @caller", "progress 305419896 @caller", "program short 1 @dispatcher",
               "mode 0  0 0 @dispatcher", "program short 0 @dispatcher"}),
        a.heard.withThreads(a));
    EXPECT_EQ((Lines{"mode 0 D 3 1", "mode 0  0 0", "mode 0 X 1 1", "program short 1", "mode 0  0 0",
                     "program short 0"}),
              b.heard.texts());
    EXPECT_EQ(0u, a.program->getProgramMode()->getMode());
}

} // namespace


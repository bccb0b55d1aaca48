// The Motorola format on the simulated station, through the USB link, as the command station system
// runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/VelmoraTestSupport.h"
#include "zelservice/signal/BusInterfaceUsb.h"
#include "zelservice/signal/SignalManager.h"
#include "tests/support/SignalTestSupport.h"

namespace {

TEST(MotorolaFormatOnStationTest, WithOnlyTheIdleStateTheTrackCarriesIdleWords) {
    velmora::StationHost host(4);
    vorn::Pointer<BusInterfaceUsb> link = vorn::DynamicPointer<BusInterfaceUsb>(new BusInterfaceUsb(4));
    link->init();
    {
        // The manager lives in its own block so it is destroyed, with power already off, before
        // the link pointer is cleared.
        SignalManager manager(signaltest::protocols(), link);
        manager.setPower(true);
        // Waits until the station has sent at least 12 streams, giving up after velmora::patience.
        ASSERT_TRUE(
            host.station->waitUntil([&] { return host.station->getStats().sent >= 12; }, velmora::patience));
        manager.setPower(false);
    }
    link.setNull();

    // Every stream must be the Motorola idle word: these bytes, and at the end of the line the
    // decoder's reading of an all-zero locomotive word at address 0.
    const std::string idleBytes = "bytes 12 03 02 12 AA 00 00 00 00 00 00 00 00 00 00 00 00 00 ";
    const std::string idlePacket = "format Motorola loco word packet MM loco a=0 f0=0 v=0 efgh=0000";
    // Only the station's log lines tagged as streams are checked.
    std::vector<std::string> streams = velmora::logLines(*host.station, "stream ");
    ASSERT_GE(streams.size(), 12u);
    for (const std::string& line : streams) {
        EXPECT_NE(line.find(idleBytes), std::string::npos) << line;
        ASSERT_GE(line.size(), idlePacket.size());
        EXPECT_EQ(line.substr(line.size() - idlePacket.size()), idlePacket);
    }
}

} // namespace

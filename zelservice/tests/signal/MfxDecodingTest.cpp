/*
 * Round-trips MfxFormat's packets through the simulator's separately written mfx decoder. The
 * fixture builds the format on a test rig whose configuration sets a CentralId. Each test builds
 * bits with MfxFormat's factories, wraps them with createFiFoElement, turns the element into a
 * track stream and decodes it. Seeded random loops check that locomotive states and the assign,
 * ping, beacon and verify commands come back field by field. A third test flips single bits of
 * unstuffed packets and expects each one to be rejected by its CRC.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "simulators/velmora/MfxDecoder.h"
#include "tests/support/TrackFormatTestSupport.h"
#include "vorn/core/Pointer.h"
#include "vorn/text/BitArray.h"
#include "zelservice/signal/MfxFormat.h"

namespace {

using namespace formattest;
using velmora::MfxPacket;

// The encoder against the simulator's decoder, each written from the packet layouts.
class MfxDecodingTest : public ::testing::Test {
protected:
    // The CentralId in the XML is the value the BAKE round trip expects back as the beacon's
    // centralId.
    MfxDecodingTest()
        : rig("<Quenor><CentralId>3735928559</CentralId></Quenor>"),
          format(*rig.manager, vorn::StaticPointer<ConfigMfxFormat>(&rig.config->getConfigMfxFormat())) {}

    // Declared before format so it is constructed first, because the format's initialiser reads
    // rig.manager and rig.config.
    FormatRig rig;
    MfxFormat format;
};

// Decodes an element as it would appear on the rails: the element is first rendered as a track
// stream.
MfxPacket decoded(const FifoElement& element) {
    return velmora::decodeMfx(trackStream(element));
}

TEST_F(MfxDecodingTest, RandomStatesComeBackFieldByField) {
    // The fixed seed gives every run the same thousand states, so a failure can be reproduced.
    std::mt19937 random(1853);
    for (int round = 0; round < 1000; ++round) {
        // Addresses span 1 to 16383, the full 14-bit range without 0.
        const uint32_t address = std::uniform_int_distribution<uint32_t>(1, 16383)(random);
        const uint32_t speed = std::uniform_int_distribution<uint32_t>(0, 126)(random);
        const LocoDirection direction = random() % 2 ? DIRECTION_FORWARDS : DIRECTION_REARWARDS;
        vorn::Pointer<bool> functions = functionStates(16);
        for (uint16_t f = 0; f < 16; ++f)
            *functions[f] = random() % 2 != 0;
        Gld state(vorn::DynamicPointer<LocoProtocol>(new LocoProtocol("X0")), address, direction, speed,
                  functions);
        // About one state in eight is an emergency stop.
        state.setEmergencyStop(random() % 8 == 0);
        // Half the packets leave out the speed field and carry only the address and the functions.
        const bool withSpeed = random() % 2 != 0;
        SCOPED_TRACE("address " + std::to_string(address) + " speed " + std::to_string(speed));

        MfxPacket packet =
            decoded(format.createFiFoElement(state, MfxFormat::createSPEED_FKT(state, withSpeed)));
        // A wrong kind ends the round, since the other fields would mean nothing; the decoder's
        // error text is printed.
        ASSERT_EQ(packet.kind, MfxPacket::SPEED_FKT) << packet.error;
        EXPECT_EQ(packet.address, address);
        EXPECT_EQ(packet.withSpeed, withSpeed);
        // Direction, stop and speed only exist in packets built with speed, so they are only
        // compared there.
        if (withSpeed) {
            EXPECT_EQ(packet.rearwards, direction == DIRECTION_REARWARDS);
            EXPECT_EQ(packet.emergencyStop, state.isEmergencyStop());
            // An emergency stop replaces the step, so the decoder reports speed 0 whatever step
            // the state holds.
            EXPECT_EQ(packet.speed, state.isEmergencyStop() ? 0 : speed);
        }
        // Both packet variants carry all 16 function states.
        ASSERT_EQ(packet.functions.size(), 16u);
        for (uint16_t f = 0; f < 16; ++f)
            EXPECT_EQ(packet.functions[f], state.getFunction(f)) << "F" << f;
    }
}

TEST_F(MfxDecodingTest, RandomCommandsComeBack) {
    std::mt19937 random(1871);
    for (int round = 0; round < 300; ++round) {
        // The uid uses all 32 bits, the address includes 0, and the beacon counter is 16 bits
        // wide.
        const uint32_t uid = static_cast<uint32_t>(random());
        const uint32_t address = std::uniform_int_distribution<uint32_t>(0, 16383)(random);
        const uint32_t counter = std::uniform_int_distribution<uint32_t>(0, 0xFFFF)(random);
        SCOPED_TRACE("uid " + std::to_string(uid) + " address " + std::to_string(address));

        MfxPacket assign = decoded(format.createFiFoElement(MfxFormat::createNADR(uid, address)));
        ASSERT_EQ(assign.kind, MfxPacket::NADR) << assign.error;
        EXPECT_EQ(assign.uid, uid);
        EXPECT_EQ(assign.newAddress, address);

        MfxPacket ping = decoded(format.createFiFoElement(MfxFormat::createPING(uid)));
        ASSERT_EQ(ping.kind, MfxPacket::PING) << ping.error;
        EXPECT_EQ(ping.uid, uid);

        // createBAKE is called on the instance because the beacon carries the configured
        // CentralId; the other factories are static.
        MfxPacket beacon = decoded(format.createFiFoElement(format.createBAKE(counter)));
        ASSERT_EQ(beacon.kind, MfxPacket::BAKE) << beacon.error;
        EXPECT_EQ(beacon.centralId, 3735928559u);
        EXPECT_EQ(beacon.counter, counter);

        MfxPacket verify = decoded(format.createFiFoElement(MfxFormat::createVERIFY(address)));
        ASSERT_EQ(verify.kind, MfxPacket::VERIFY) << verify.error;
        EXPECT_EQ(verify.address, address);
    }
}

TEST_F(MfxDecodingTest, OneFlippedDataOrCheckBitMakesThePacketInvalid) {
    std::mt19937 random(1903);
    Gld state = locomotive("X0", 2048, 126, DIRECTION_REARWARDS, 16, {0, 7, 15});
    const vorn::BitArray packets[] = {
        MfxFormat::createSPEED_FKT(state, true),
        MfxFormat::createSPEED_FKT(state, false),
        MfxFormat::createNADR(0xFFFFFFFF, 16383),
        format.createBAKE(1),
        MfxFormat::createVERIFY(1),
    };
    for (const vorn::BitArray& bits : packets) {
        // The packet without its stuffing, as the decoder reads it.
        const std::string plain = decoded(format.createFiFoElement(bits)).bits;
        // A non-empty packet is needed before the modulo that picks the bit to flip.
        ASSERT_FALSE(plain.empty());
        for (int round = 0; round < 20; ++round) {
            std::string flipped = plain;
            const size_t bit = random() % plain.size();
            flipped[bit] = flipped[bit] == '1' ? '0' : '1';
            SCOPED_TRACE(flipped);
            // Stuffed again and sent with flags that fit it: only the CRC can tell.
            FifoElement element = format.createFiFoElement(MfxFormat::stuffing(vorn::BitArray(flipped)));
            MfxPacket packet = decoded(element);
            EXPECT_EQ(packet.kind, MfxPacket::INVALID);
            // rfind at position 0 is a prefix test, so a packet rejected for any reason other than
            // its CRC fails the check.
            EXPECT_EQ(packet.error.rfind("CRC", 0), 0u) << packet.error;
            // The one-line description reports the same CRC failure.
            EXPECT_EQ(velmora::describeMfx(trackStream(element)).rfind("mfx invalid: CRC", 0), 0u);
        }
    }
}

} // namespace

/*
 * Feeds built DCC and mfx track streams to a DecoderModels that holds several decoders, and
 * compares the lines it lists; it then checks the same models behind a station and behind the
 * console. DCC packets are framed by the support helpers. mfx packets are built here from field
 * text: the CRC is appended, a 0 is stuffed after each eight 1s, the bits are reversed and odd
 * zero counts are marked, as the station receives them. Each case starts from fresh models, so
 * only the order of deliveries within a case decides its result. Every expectation lists DCC
 * decoders by address, then mfx decoders by id.
 */
#include "simulators/velmora/DecoderModels.h"
#include "simulators/velmora/VelmoraConsole.h"
#include "simulators/velmora/VelmoraStation.h"
#include "tests/support/VelmoraTestSupport.h"
#include "vorn/text/BitArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {
namespace {

typedef std::vector<std::string> Lines;
typedef std::vector<uint8_t> Bytes;

// Frames the bytes as a DCC bit string and gives the stream the loco flags that the support code
// derives from those same bits.
TrackStream dccPacket(const Bytes& bytes) {
    const std::string bits = dccFrame(bytes);
    return trackStream(bits, dccLocoFlags(bits));
}

// Writes the low width bits of value, most significant first, so bitsOf(5, 4) gives "0101"; bits
// above width are dropped.
std::string bitsOf(uint32_t value, uint32_t width) {
    std::string bits;
    for (uint32_t k = width; k-- > 0;)
        bits += (value >> k & 1) ? '1' : '0';
    return bits;
}

// The stream of mfx fields as the station sends them: CRC appended, a 0 stuffed after every eight 1s,
// the whole packet last bit first.
TrackStream mfxPacket(const std::string& fields) {
    const std::string packet = vorn::BitArray(fields).appendCrc8().toString();
    std::string stuffed;
    // ones counts the current run of 1s, and any 0, sent or stuffed, restarts it; a run of sixteen
    // 1s therefore gets a 0 after the eighth and after the sixteenth.
    int ones = 0;
    for (char bit : packet) {
        stuffed += bit;
        ones = bit == '1' ? ones + 1 : 0;
        if (ones == 8) {
            stuffed += '0';
            ones = 0;
        }
    }
    // The reversal comes after stuffing, so in the sent order each stuffed 0 sits just before its
    // run of eight 1s: "111111110" is sent as "011111111".
    const std::string sent(stuffed.rbegin(), stuffed.rend());
    // The count includes the stuffed 0s, and an odd count adds 0x80 to the mfx flags 0x08.
    size_t zeros = 0;
    for (char bit : sent)
        if (bit == '0') ++zeros;
    return trackStream(sent, zeros % 2 != 0 ? 0x88 : 0x08);
}

// An assignment has a 7-bit address field of 0, then the command bits, then the 14-bit address to
// give and the decoder's 32-bit id.
std::string mfxAssign(uint32_t address, uint32_t uid) {
    return "10" + bitsOf(0, 7) + "111011" + bitsOf(address, 14) + bitsOf(uid, 32);
}

// The function field of 4 or 16 states, F0 last, after a 7-bit address.
std::string mfxFunctions(uint32_t address, uint32_t count, std::initializer_list<uint32_t> on) {
    // Each listed function sets its own bit. With count 4 and on {3}, states is 8 and is written
    // "1000", so F3 comes first and F0 last.
    uint32_t states = 0;
    for (uint32_t f : on)
        states |= 1u << f;
    // Any count other than 4 gets the 16-state command bits.
    return "10" + bitsOf(address, 7) + (count == 4 ? "010" : "0111") + bitsOf(states, count);
}

TEST(DecoderModelsTest, ADccWriteTakesEffectOnItsTwinWithNoOtherPacketToTheDecoderBetween) {
    // After the address, 0xEC writes the CV numbered one more than the next byte, so 0x1C is CV 29
    // and 0x00 is CV 1; the last byte is the value.
    const Bytes cv29 = {0x03, 0xEC, 0x1C, 0x06};
    const Bytes cv29Other = {0x03, 0xEC, 0x1C, 0x07};
    const Bytes cv1 = {0x03, 0xEC, 0x00, 0x05};
    const Bytes cv1Zero = {0x03, 0xEC, 0x00, 0x00};
    const Bytes cv29At5 = {0x05, 0xEC, 0x1C, 0x06};
    const Bytes speedTo3 = {0x03, 0x76};
    const Bytes speedTo4 = {0x04, 0x76};
    const Bytes idle = {0xFF, 0x00};
    const Bytes accessory = {0x81, 0xF8};
    // In the two-byte form, 0xC0 0x03 is address 3, and 0xC3 0xE8 is 0x3E8, that is 1000.
    const Bytes cv29ToLong3 = {0xC0, 0x03, 0xEC, 0x1C, 0x06};
    const Bytes cv29ToLong1000 = {0xC3, 0xE8, 0xEC, 0x1C, 0x06};
    const Bytes cv1ToLong1000 = {0xC3, 0xE8, 0xEC, 0x00, 0x05};
    struct Case {
        const char* what;
        std::vector<Bytes> packets;
        const char* shortLine;
        const char* longLine;
    };
    // Each case delivers its packets in order to the decoders at 3 and 1000. A write shows only
    // when the same packet reaches its decoder twice with no other packet to that decoder between,
    // and only at the address the decoder holds at that moment.
    const Case cases[] = {
        {"one write", {cv29}, "dcc 3 address 3 cv none", "dcc 1000 address 1000 cv none"},
        {"its twin", {cv29, cv29}, "dcc 3 address 3 cv 29=6", "dcc 1000 address 1000 cv none"},
        {"packets to no decoder or others between",
         {cv29, idle, speedTo4, accessory, cv29ToLong1000, cv29},
         "dcc 3 address 3 cv 29=6",
         "dcc 1000 address 1000 cv none"},
        {"a locomotive packet to it between",
         {cv29, speedTo3, cv29},
         "dcc 3 address 3 cv none",
         "dcc 1000 address 1000 cv none"},
        {"another write to it between",
         {cv29, cv29Other, cv29},
         "dcc 3 address 3 cv none",
         "dcc 1000 address 1000 cv none"},
        {"the long form of its address is another decoder's",
         {cv29ToLong3, cv29ToLong3},
         "dcc 3 address 3 cv none",
         "dcc 1000 address 1000 cv none"},
        {"a long address",
         {cv29ToLong1000, cv29ToLong1000},
         "dcc 3 address 3 cv none",
         "dcc 1000 address 1000 cv 29=6"},
        {"CV 1 moves a short address, and later writes reach it there",
         {cv1, cv1, cv1, cv1, cv1, cv1, cv29, cv29, cv29At5, cv29At5},
         "dcc 3 address 5 cv 1=5 29=6",
         "dcc 1000 address 1000 cv none"},
        {"no short address 0",
         {cv1Zero, cv1Zero, cv29, cv29},
         "dcc 3 address 3 cv 1=0 29=6",
         "dcc 1000 address 1000 cv none"},
        {"a long address stays with CV 1",
         {cv1ToLong1000, cv1ToLong1000},
         "dcc 3 address 3 cv none",
         "dcc 1000 address 1000 cv 1=5"},
    };
    // Each case gets fresh models. The long decoder is added first yet listed second, so the
    // listing does not follow the order of adding.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecoderModels models;
        ASSERT_TRUE(models.addDcc(1000));
        ASSERT_TRUE(models.addDcc(3));
        for (const Bytes& packet : c.packets)
            models.deliver(dccPacket(packet));
        // Each line gives the address the decoder was added with, its current address, then the
        // CVs written or none.
        EXPECT_EQ((Lines{c.shortLine, c.longLine}), models.getLines());
    }
}

TEST(DecoderModelsTest, AnMfxDecoderTakesItsAddressFromTheAssignmentAndFunctionsSentThere) {
    const uint32_t uid = 0x12345678;
    // The decoder with id 0xABCD gets no assignment in any case, so this line never changes; it
    // shows that packets reach only the decoder they name.
    const std::string other = "mfx 0000ABCD address none functions none";
    struct Case {
        const char* what;
        std::vector<std::string> packets;
        const char* line;
    };
    // In the case of the field that sets only its own functions, the 16-state field turns on 3, 10
    // and 15. The later 4-state field holds only F0-F3, so it turns F0 on and F3 off while 10 and
    // 15 stay on. In the 9-bit case, the trailing "0010" has F1 set, since F0 comes last.
    const Case cases[] = {
        {"functions before an assignment",
         {mfxFunctions(5, 4, {3})},
         "mfx 12345678 address none functions none"},
        {"an assignment to its id", {mfxAssign(5, uid)}, "mfx 12345678 address 5 functions none"},
        {"an assignment to another id",
         {mfxAssign(5, 0x12345679)},
         "mfx 12345678 address none functions none"},
        {"functions at its address",
         {mfxAssign(5, uid), mfxFunctions(5, 4, {3})},
         "mfx 12345678 address 5 functions 3"},
        {"functions at another address",
         {mfxAssign(5, uid), mfxFunctions(6, 4, {3})},
         "mfx 12345678 address 5 functions none"},
        {"a field sets only the functions it holds",
         {mfxAssign(5, uid), mfxFunctions(5, 16, {3, 10, 15}), mfxFunctions(5, 4, {0})},
         "mfx 12345678 address 5 functions 0,10,15"},
        {"speed with functions, a 9-bit address",
         {mfxAssign(200, uid), "110" + bitsOf(200, 9) + "001" + "0" + bitsOf(11, 7) + "010" + "0010"},
         "mfx 12345678 address 200 functions 1"},
        {"a new assignment moves it",
         {mfxAssign(5, uid), mfxAssign(7, uid), mfxFunctions(5, 4, {3}), mfxFunctions(7, 4, {2})},
         "mfx 12345678 address 7 functions 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecoderModels models;
        // Both decoders start with no address, so function packets reach neither of them until an
        // assignment names an id.
        ASSERT_TRUE(models.addMfx(uid));
        ASSERT_TRUE(models.addMfx(0xABCD));
        for (const std::string& packet : c.packets)
            models.deliver(mfxPacket(packet));
        EXPECT_EQ((Lines{other, c.line}), models.getLines());
    }
}

TEST(DecoderModelsTest, DecodersHearAStreamWhenItGoesOntoTheTrack) {
    // Manual mode holds sent streams until consume puts them on the track, and only then do the
    // models hear them.
    StationHost host;
    host.port.connect();
    VelmoraStation& station = *host.station;
    ASSERT_TRUE(station.getModels().addDcc(3));
    station.setManual(true);
    host.send(eventsOn);
    host.send(powerOn);
    // CV 1 of address 3 becomes 5, as the service sends it.
    const std::string write =
        bytes({0x12, 0x03, 0x04, 0x3D, 0xFF, 0xFC, 0x06, 0xEC, 0x00, 0x01, 0x5D, 0x50}) +
        std::string(6, '\0');
    // All six copies are taken, 18 bytes each, but none is on the track yet, so the line below is
    // unchanged.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(18u, host.send(write));
    EXPECT_EQ(Lines{"dcc 3 address 3 cv none"}, station.getModels().getLines());
    // The first stream on the track is a single write and changes nothing. The second is its twin,
    // so CV 1 becomes 5 and the short address moves with it.
    ASSERT_TRUE(station.consume(1));
    EXPECT_EQ(Lines{"dcc 3 address 3 cv none"}, station.getModels().getLines());
    ASSERT_TRUE(station.consume(1));
    EXPECT_EQ(Lines{"dcc 3 address 5 cv 1=5"}, station.getModels().getLines());
}

TEST(DecoderModelsTest, TheConsoleAddsDecodersAndListsThem) {
    // DCC addresses take decimal or 0x hex and must lie in 1-10239. mfx ids are read as hex with
    // or without 0x, so "12345678" names the id already added as 0x12345678, and a ninth digit
    // goes past 32 bits.
    VelmoraConsole console(std::make_shared<VelmoraStation>());
    struct Case {
        const char* line;
        const char* answer;
    };
    const Case cases[] = {
        {"decoder add dcc 3", "ok"},
        {"decoder add dcc 0x80", "ok"},
        {"decoder add dcc 10239", "ok"},
        {"decoder add dcc 3", "error: DCC decoder 3 exists already"},
        {"decoder add dcc 0", "error: DCC address not in 1-10239: 0"},
        {"decoder add dcc 10240", "error: DCC address not in 1-10239: 10240"},
        {"decoder add dcc three", "error: not a number: three"},
        {"decoder add mfx 0x12345678", "ok"},
        {"decoder add mfx abcd", "ok"},
        {"decoder add mfx 12345678", "error: mfx decoder 12345678 exists already"},
        {"decoder add mfx 123456789", "error: out of range: 0x123456789"},
        {"decoder add mfx uid", "error: not a number: 0xuid"},
        {"decoder add sx 3", "error: expected dcc or mfx: sx"},
        {"decoder add dcc", "error: expected 3 argument(s)"},
        {"decoder get all", "error: expected 1 argument(s)"},
        {"decoder remove", "error: expected add or get: remove"},
        {"decoder", "error: expected add or get"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines{c.answer}, console.execute(c.line)) << c.line;
    // decoder get answers one line per decoder and then ok. The address given as 0x80 is listed as
    // 128, and mfx ids are listed as eight hex digits.
    EXPECT_EQ(
        (Lines{"dcc 3 address 3 cv none", "dcc 128 address 128 cv none", "dcc 10239 address 10239 cv none",
               "mfx 0000ABCD address none functions none", "mfx 12345678 address none functions none", "ok"}),
        console.execute("decoder get"));
}

} // namespace
} // namespace velmora

/*
 * Tests BitArray, a fixed-length bit sequence whose toString prints the highest index first, so in
 * the text "1011" bit 0 is the last character. Arrays are built from text, from a length, from an
 * adopted byte buffer or from the low bits of another array. The cases then read and write binary
 * and base-three integer fields, append a CRC-8, concatenate, reverse and shift, and do arithmetic
 * and comparisons modulo 2 to the power of the length. Out-of-range positions surface as
 * IndexOutOfBoundsException carrying the offending value, a limit and a direction, checked by
 * expectOutOfBounds; bitsOf builds the operands for the exhaustive 4-bit test.
 */
#include "vorn/text/BitArray.h"
#include "vorn/core/Exception.h"
#include "vorn/core/Pointer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

using vorn::BitArray;

// Runs the call and checks that it throws IndexOutOfBoundsException with the given values.
void expectOutOfBounds(const std::function<void()>& call, int32_t value, int32_t limit, bool tooHigh) {
    // A call that throws nothing is recorded as a failure; an exception of any other type escapes
    // to the test and fails it too.
    try {
        call();
        ADD_FAILURE() << "no IndexOutOfBoundsException";
    } catch (const vorn::IndexOutOfBoundsException& e) {
        EXPECT_EQ(value, e.getValue());
        EXPECT_EQ(limit, e.getLimit());
        EXPECT_EQ(tooHigh, e.isTooHigh());
    }
}

// The n-bit array of an integer, most significant bit first.
BitArray bitsOf(uint32_t value, uint32_t n) {
    // Writes all n bits from index 0, so bitsOf(6, 4) prints "0110".
    BitArray array(n);
    array.setInt(value, 0, static_cast<unsigned char>(n));
    return array;
}

TEST(BitArray, ReadsTextWithIndexZeroLast) {
    BitArray array(std::string("1011"));
    EXPECT_EQ(4u, array.length());
    // Index 0 is the last character and index 2 the second one, so "1011" gives 1 and 0.
    EXPECT_EQ(1u, array.getInt(0, 1));
    EXPECT_EQ(0u, array.getInt(2, 1));
    EXPECT_EQ("1011", array.toString());
    EXPECT_EQ(1u, array.countNullBits());
    EXPECT_EQ(3u, array.countOneBits());
    // The character 'x' counts as a set bit.
    EXPECT_EQ("11", BitArray(std::string("1x")).toString());
    EXPECT_EQ("00000", BitArray(5).toString());

    BitArray empty;
    EXPECT_EQ(0u, empty.length());
    EXPECT_EQ("", empty.toString());
    EXPECT_TRUE(empty == BitArray());
    // The empty array holds no buffer at all.
    EXPECT_TRUE(empty.getBits().isNull());
}

TEST(BitArray, SharesAnAdoptedBufferAndItsOwnBuffer) {
    unsigned char* bytes = new unsigned char[3]{1, 0, 2};
    vorn::DynamicPointer<unsigned char> buffer(bytes, 3);
    // The array adopts the three bytes and writes through to them, as bytes[2] shows after setInt.
    BitArray array{vorn::Pointer<unsigned char>(buffer)};
    EXPECT_EQ(3u, array.length());
    // Any byte other than 0 reads as a set bit.
    EXPECT_EQ("101", array.toString());
    EXPECT_EQ(2u, array.countOneBits());

    // Writes 0 to bit 2, the leftmost position, clearing the 2 stored there.
    array.setInt(0, 2, 1);
    EXPECT_EQ(0, bytes[2]);
    *array.getBits()[1] = 1;
    EXPECT_EQ("011", array.toString());

    // Equality compares the stored bytes, so a 2 differs from a 1 that reads the same.
    BitArray ones(std::string("11"));
    // other stores 2 at index 0 and 1 at index 1, so it prints "11" like ones.
    unsigned char* other = new unsigned char[2]{2, 1};
    BitArray twos{vorn::Pointer<unsigned char>(vorn::DynamicPointer<unsigned char>(other, 2))};
    EXPECT_EQ(ones.toString(), twos.toString());
    EXPECT_TRUE(ones != twos);
}

TEST(BitArray, CopiesAreDeep) {
    BitArray original(std::string("1100"));
    BitArray copy(original);
    BitArray assigned;
    assigned = original;
    // copy and assigned each have their own bytes, so changing them leaves original at "1100".
    copy.setInt(0xF, 0, 4);
    assigned.setInt(0, 0, 4);
    EXPECT_EQ("1100", original.toString());
    EXPECT_EQ("1111", copy.toString());
    EXPECT_EQ("0000", assigned.toString());

    BitArray& self = assigned;
    // Assigning an array to itself keeps its content.
    assigned = self;
    EXPECT_EQ("0000", assigned.toString());
}

TEST(BitArray, TakesTheLowBitsOfASource) {
    BitArray source(std::string("1011"));
    // Takes indices 0 to n-1, the rightmost characters: the low two bits of "1011" are "11".
    EXPECT_EQ("11", BitArray(source, 2).toString());
    EXPECT_EQ("1011", BitArray(source, 4).toString());
    EXPECT_EQ("", BitArray(source, 0).toString());
    // Asking for 5 bits reports index 4 against the highest index 3; for an empty array the
    // highest index is -1.
    expectOutOfBounds([&] { BitArray tooMany(source, 5); }, 4, 3, true);
    expectOutOfBounds([] { BitArray fromEmpty(BitArray(), 1); }, 0, -1, true);
}

TEST(BitArray, AssignsTwoComplementIntegers) {
    struct Case {
        int32_t value;
        uint32_t length;
        std::string text;
    };
    // Assignment fills the current length with the two's complement of the value, sign-extended
    // past 32 bits: -1 over 40 bits is all ones, 5 over 2 bits keeps its low bits "01", 0x40000001
    // over 34 bits sets bits 30 and 0 with zeros in bits 31 to 33, and 0 over no bits stays empty.
    const Case cases[] = {{-1, 40, std::string(40, '1')},
                          {5, 2, "01"},
                          {-2, 36, std::string(35, '1') + "0"},
                          {0x40000001, 34, "0001" + std::string(29, '0') + "1"},
                          {-8, 4, "1000"},
                          {0, 0, ""}};
    for (const Case& c : cases) {
        // Starting from all ones and clearing with 0 first exposes any position the value
        // assignment failed to write.
        BitArray array(std::string(c.length, '1'));
        array = 0;
        array = c.value;
        EXPECT_EQ(c.text, array.toString()) << c.value << " on " << c.length;
    }
}

TEST(BitArray, WritesAndReadsClippedIntegerFields) {
    BitArray five(5);
    // 6 is 110, written into bits 0 to 2.
    five.setInt(6, 0, 3);
    EXPECT_EQ("00110", five.toString());
    // A start at or beyond the length, including 0xFFFFFFFF, writes nothing and throws nothing.
    five.setInt(1, 5, 1);
    five.setInt(1, 0xFFFFFFFF, 8);
    EXPECT_EQ("00110", five.toString());
    // Only bits 3 and 4 lie inside the array, so just the low two bits of 0xFF land there.
    five.setInt(0xFF, 3, 8);
    EXPECT_EQ("11110", five.toString());

    BitArray text(std::string("1010"));
    EXPECT_EQ(10u, text.getInt(0, 4));
    // Bits 1 and 2 of "1010" are 1 and 0, giving 1; the next read takes bits 2 and 3 as 0 and 1
    // with bits past the end as 0, giving 2.
    EXPECT_EQ(1u, text.getInt(1, 2));
    EXPECT_EQ(2u, text.getInt(2, 5));
    EXPECT_EQ(0u, text.getInt(4, 1));

    // A field wider than 32 bits writes zeros above the value and reads back its low 32 bits.
    BitArray wide(std::string(40, '1'));
    wide.setInt(0x80000001u, 0, 40);
    EXPECT_EQ(std::string(8, '0') + "1" + std::string(30, '0') + "1", wide.toString());
    EXPECT_EQ(0x80000001u, wide.getInt(0, 40));
    // Reading from bit 8 takes bits 8 to 39; bit 31 lands at offset 23, giving 0x00800000.
    EXPECT_EQ(0x00800000u, wide.getInt(8, 40));
}

TEST(BitArray, AddressesFieldsAbove255) {
    BitArray array(320);
    // Positions of 256 and above check that starts and widths beyond one byte's range are not
    // truncated.
    array.setInt(0xA5C3, 300, 16);
    array.setInt(0x1FF, 256, 9);
    EXPECT_EQ(0xA5C3u, array.getInt(300, 16));
    EXPECT_EQ(0x1FFu, array.getInt(256, 9));
    EXPECT_EQ(0u, array.getInt(0, 32));
    // 0xA5C3 has 8 set bits and 0x1FF has 9.
    EXPECT_EQ(8u + 9u, array.countOneBits());
    array.setIntTri(80, 270, 8, 1);
    EXPECT_EQ(80u, array.getIntTri(270, 8, 1));
    // The low 278 bits end at bit 277, so the first eight characters are bits 277 down to 270, the
    // field just written, matching the 8-bit pattern for 80 in the next test.
    EXPECT_EQ("01010101", BitArray(array, 278).toString().substr(0, 8));
}

TEST(BitArray, WritesBaseThreeFields) {
    struct Case {
        uint32_t value;
        unsigned char bits;
        char order;
        uint32_t length;
        const char* text;
    };
    // Every two bits carry one base-three digit, so a 4-bit field holds values below 9 and 9 comes
    // out as 0; 5 bits still hold two digits; the 3-bit array keeps only the part of the 4-bit
    // field that fits; the order argument changes the layout of the same value.
    const Case cases[] = {{5, 4, 1, 4, "1101"},  {5, 4, 0, 4, "0111"}, {80, 8, 1, 8, "01010101"},
                          {2, 5, 1, 5, "00001"}, {8, 4, 1, 3, "001"},  {9, 4, 1, 4, "0000"},
                          {1, 6, 0, 6, "110000"}};
    for (const Case& c : cases) {
        BitArray array(c.length);
        array.setIntTri(c.value, 0, c.bits, c.order);
        EXPECT_EQ(c.text, array.toString())
            << c.value << " in " << int(c.bits) << " bits, order " << int(c.order);
    }
}

TEST(BitArray, ReadsBackBaseThreeFieldsInBothOrders) {
    for (char order : {char(0), char(1)}) {
        // Each value below 81 fits the four digits of a 9-bit field, and the checks at bits 0 to 2
        // and 11 to 12 find them still zero.
        for (uint32_t value = 0; value < 81; ++value) {
            BitArray array(13);
            array.setIntTri(value, 3, 9, order);
            ASSERT_EQ(value, array.getIntTri(3, 9, order)) << "order " << int(order);
            ASSERT_EQ(0u, array.getInt(0, 3));
            ASSERT_EQ(0u, array.getInt(11, 2));
        }
    }
    // Values beyond the digits come back modulo 3 to the power of the digit count.
    BitArray array(8);
    array.setIntTri(100, 0, 8, 1);
    EXPECT_EQ(100u % 81u, array.getIntTri(0, 8, 1));
}

TEST(BitArray, ReadsBaseThreeDigitsOutsideTheArrayAsZero) {
    BitArray array(std::string("1101"));
    // "1101" is the pattern setIntTri wrote for 5, and it reads back as 5.
    EXPECT_EQ(5u, array.getIntTri(0, 4, 1));
    // From bit 2 only bits 2 and 3 exist; the missing digit reads as 0, leaving 1 in order 1 and 3
    // in order 0.
    EXPECT_EQ(1u, array.getIntTri(2, 4, 1));
    EXPECT_EQ(3u, array.getIntTri(2, 4, 0));
    EXPECT_EQ(0u, array.getIntTri(3, 4, 1));
    // A start of 0xFFFFFFFF does not wrap round to the front of the array.
    EXPECT_EQ(0u, array.getIntTri(0xFFFFFFFF, 8, 1));
    // Lower bit 0 reads 0 whatever the upper bit.
    EXPECT_EQ(0u, BitArray(std::string("10")).getIntTri(0, 2, 1));
}

TEST(BitArray, AppendsItsCrc8) {
    struct Case {
        const char* message;
        const char* withCrc;
    };
    // The result holds the message in its high positions and eight check bits at indices 0 to 7,
    // so "1010" grows to 12 bits; even the empty message gets a nonzero check byte.
    const Case cases[] = {{"", "01111010"}, {"1010", "101010000011"}, {"1", "111110011"}, {"0", "011110100"}};
    for (const Case& c : cases) {
        BitArray message{std::string(c.message)};
        EXPECT_EQ(c.withCrc, message.appendCrc8().toString()) << c.message;
        // appendCrc8 returns a new array and leaves the message as it was.
        EXPECT_EQ(c.message, message.toString());
    }
}

TEST(BitArray, ConcatenatesAndReverses) {
    BitArray high(std::string("1010"));
    BitArray low(std::string("01"));
    // The left operand's bits take the higher positions: "1010" over "01" gives "101001".
    BitArray joined = high && low;
    EXPECT_EQ(6u, joined.length());
    EXPECT_EQ("101001", joined.toString());
    EXPECT_EQ("1010", (high && BitArray()).toString());
    EXPECT_EQ("01", (BitArray() && low).toString());

    BitArray array(std::string("1100"));
    // reverse returns a new array; the original stays "1100".
    EXPECT_EQ("0011", array.reverse().toString());
    EXPECT_EQ("1100", array.toString());
    EXPECT_EQ("", BitArray().reverse().toString());
}

TEST(BitArray, ShiftsTowardsTheTop) {
    BitArray array(std::string("0101"));
    // Shifting moves bits towards higher indices and fills with zeros; a shift equal to the length
    // clears everything, and one past it reports index 4 against limit 3.
    EXPECT_EQ("1010", (array << 1).toString());
    EXPECT_EQ("0101", (array << 0).toString());
    EXPECT_EQ("0000", (array << 4).toString());
    expectOutOfBounds([&] { (void)(array << 5); }, 4, 3, true);

    EXPECT_EQ("1011", (array <<= 1).toString());
    EXPECT_EQ("1010", (array <<= 0).toString());
    EXPECT_EQ("0101", array.toString());
    // The compound shift on an empty array reports index 0 against limit -1.
    expectOutOfBounds([] { (void)(BitArray() <<= 1); }, 0, -1, true);
}

// Every pair of 4-bit values against integer arithmetic modulo 16.
TEST(BitArray, ComputesModuloTheLengthForAllFourBitValues) {
    for (uint32_t a = 0; a < 16; ++a) {
        const BitArray x = bitsOf(a, 4);
        for (uint32_t b = 0; b < 16; ++b) {
            const BitArray y = bitsOf(b, 4);
            const std::string pair = std::to_string(a) + ", " + std::to_string(b);
            ASSERT_EQ((a + b) % 16, (x + y).getInt(0, 4)) << pair;
            // The unsigned difference wraps modulo 2 to the 32, which 16 divides, so it matches
            // subtraction modulo 16: 3 - 5 gives 14.
            ASSERT_EQ((a - b) % 16, (x - y).getInt(0, 4)) << pair;
            ASSERT_EQ((a * b) % 16, (x * y).getInt(0, 4)) << pair;
            // Division by a zero array yields all ones, 15 in four bits.
            ASSERT_EQ(b == 0 ? 15 : a / b, (x / y).getInt(0, 4)) << pair;
            ASSERT_EQ(a ^ b, (x ^ y).getInt(0, 4)) << pair;
            ASSERT_EQ(a < b, x < y) << pair;
            ASSERT_EQ(a <= b, x <= y) << pair;
            ASSERT_EQ(a > b, x > y) << pair;
            ASSERT_EQ(a >= b, x >= y) << pair;
            ASSERT_EQ(a == b, x == y) << pair;
            const int32_t n = static_cast<int32_t>(b);
            // Integer operands act as the same 4-bit values as the array operands.
            ASSERT_EQ((a + b) % 16, (x + n).getInt(0, 4)) << pair;
            ASSERT_EQ((a - b) % 16, (x - n).getInt(0, 4)) << pair;
            ASSERT_EQ((a * b) % 16, (x * n).getInt(0, 4)) << pair;
            ASSERT_EQ(a < b, x < n) << pair;
        }
        // ~ negates rather than flipping bits: (16 - a) % 16, so 1 gives 15 and 0 stays 0.
        ASSERT_EQ((16 - a) % 16, (~x).getInt(0, 4)) << a;
    }
}

TEST(BitArray, MatchesTheWorkedFourBitExamples) {
    EXPECT_EQ("1111", (~BitArray(std::string("0001"))).toString());
    // 3 + 14 is 17, which wraps to 1 in four bits.
    EXPECT_EQ("0001", (BitArray(std::string("0011")) + BitArray(std::string("1110"))).toString());
    EXPECT_EQ("0011", (BitArray(std::string("0110")) / BitArray(std::string("0010"))).toString());
    // 6 * 3 is 18, which wraps to 2 in four bits.
    EXPECT_EQ("0010", (BitArray(std::string("0110")) * BitArray(std::string("0011"))).toString());
    EXPECT_EQ("0011", (BitArray(std::string("0110")) / 2).toString());

    BitArray eight(std::string("1000"));
    // 8 and -8 share the low four bits 1000, so the array compares equal to both.
    for (int32_t value : {8, -8}) {
        EXPECT_TRUE(eight <= value && eight >= value) << value;
        EXPECT_FALSE(eight < value || eight > value) << value;
    }
}

TEST(BitArray, ReadsTheOtherOperandAtItsOwnPositionsOnly) {
    BitArray one(std::string("1"));
    BitArray two(std::string("10"));
    // The one-bit array reads two only at bit 0, which is 0, so 1 < 0 is false and 1 + 0 gives
    // "1".
    EXPECT_FALSE(one < two);
    EXPECT_EQ("1", (one + two).toString());
    // The longer left operand reads bit 1 of the one-bit operand, which reports index 1 against
    // limit 0.
    expectOutOfBounds([&] { (void)(two < one); }, 1, 0, true);
    expectOutOfBounds([&] { (void)(two + one); }, 1, 0, true);
    expectOutOfBounds([&] { (void)(two / one); }, 1, 0, true);
    // Multiplication reads the other operand's own bits, whatever its length.
    EXPECT_EQ("10", (BitArray(std::string("01")) * BitArray(std::string("110"))).toString());
    // The first product is 1 times 6 wrapped to two bits, giving 2; the second is 6 times 3, 18,
    // wrapped to four bits, also 2.
    EXPECT_EQ("0010", (BitArray(std::string("0110")) * BitArray(std::string("11"))).toString());
    // The exclusive or covers the shorter length only.
    EXPECT_EQ("0010", (BitArray(std::string("1100")) ^ two).toString());
}

TEST(BitArray, RejectsArithmeticOnMissingPositions) {
    BitArray empty;
    BitArray four(std::string("0110"));
    // An empty array's highest index is -1, so any operation that reads index 0 of it fails.
    expectOutOfBounds([&] { (void)~empty; }, 0, -1, true);
    expectOutOfBounds([&] { (void)(four - empty); }, 0, -1, true);
    expectOutOfBounds([&] { (void)(empty * four); }, 0, -1, true);
    // Two empty operands read nothing and give an empty result, as does an empty left operand,
    // which reads no position of four.
    EXPECT_EQ("", (empty * empty).toString());
    EXPECT_EQ("", (empty + four).toString());
}

TEST(BitArray, CompoundAssignmentChangesTheArrayOnlyOnSuccess) {
    BitArray array(std::string("0110"));
    // 6 + 3 gives 9, stored back in the array.
    EXPECT_EQ("1001", (array += 3).toString());
    EXPECT_EQ("1001", array.toString());
    EXPECT_EQ("0111", (array -= BitArray(std::string("0010"))).toString());
    EXPECT_EQ("0111", array.toString());
    // 7 - 8 wraps to 15.
    EXPECT_EQ("1111", (array -= 8).toString());

    // Both failures throw before any result is stored, so the array keeps "1111".
    expectOutOfBounds([&] { array += BitArray(std::string("1")); }, 1, 0, true);
    expectOutOfBounds([&] { array -= BitArray(); }, 0, -1, true);
    EXPECT_EQ("1111", array.toString());
}

} // namespace

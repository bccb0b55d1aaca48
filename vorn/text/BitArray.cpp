/*
 * Implements a fixed-length bit array kept as one byte per bit in a zero-filled shared buffer.
 * Position 0 is the least significant bit, and the text form is written most significant first.
 * Integer fields are read and written either in binary or as base-3 digits stored in bit pairs,
 * and arrays can be concatenated and given an appended 8-bit check value. The arithmetic operators
 * treat an array as a fixed-width two's complement number: results take the left operand's length
 * and carries beyond it are dropped. Copy construction and assignment copy into a fresh buffer.
 */
#include "vorn/text/BitArray.h"

#include "vorn/core/Exception.h"

#include <algorithm>
#include <cstring>

namespace vorn {

namespace {

// A base-3 field has at most 255 / 2 digits.
const unsigned MAX_TRITS = 128;

} // namespace

Pointer<unsigned char> BitArray::allocate(uint32_t count) {
    // The trailing () zero-fills the bytes, so a new array reads as all zero bits; the byte count
    // equals the bit count.
    return DynamicPointer<unsigned char>(new unsigned char[count](), static_cast<int32_t>(count));
}

BitArray::BitArray() : bitCount(0) {}

BitArray::BitArray(uint32_t length) : bits(allocate(length)), bitCount(length) {}

// The last character is bit 0 and any character other than '0' sets its bit, so "100" sets bit 2,
// the value 4.
BitArray::BitArray(const std::string& text) : BitArray(static_cast<uint32_t>(text.size())) {
    for (uint32_t i = 0; i < bitCount; ++i)
        setBit(i, text[bitCount - 1 - i] == '0' ? 0 : 1);
}

// The bulk copies address the buffer through the pointer's current element, so it is moved to the start.
BitArray::BitArray(Pointer<unsigned char> buffer)
    : bits(buffer.size() > 0 ? buffer[0] : buffer), bitCount(static_cast<uint32_t>(buffer.size())) {}

BitArray::BitArray(const BitArray& source) : BitArray(source.bitCount) {
    if (bitCount > 0) std::memcpy(~bits, ~source.bits, bitCount);
}

// Takes the lowest count bits of source. Asking for more bits than source has throws with count -
// 1 and the last valid index.
BitArray::BitArray(const BitArray& source, uint32_t count) {
    if (count > source.bitCount) {
        throw IndexOutOfBoundsException(static_cast<int32_t>(count - 1),
                                        static_cast<int32_t>(source.bitCount - 1), true);
    }
    bits = allocate(count);
    bitCount = count;
    for (uint32_t i = 0; i < count; ++i)
        setBit(i, source.bit(i));
}

BitArray& BitArray::operator=(const BitArray& other) {
    if (this != &other) {
        // The copy is allocated before any member changes, so a failing allocation leaves this
        // array as it was.
        Pointer<unsigned char> copy = allocate(other.bitCount);
        if (other.bitCount > 0) std::memcpy(~copy, ~other.bits, other.bitCount);
        bits = copy;
        bitCount = other.bitCount;
    }
    return *this;
}

// Bits beyond 32 repeat the sign, so -1 fills a 40-bit array with ones, and 5 written into 3 bits
// keeps 101.
BitArray& BitArray::operator=(int32_t value) {
    const uint32_t pattern = static_cast<uint32_t>(value);
    const unsigned char sign = value < 0 ? 1 : 0;
    for (uint32_t i = 0; i < bitCount; ++i)
        setBit(i, i < 32 ? (pattern >> i) & 1u : sign);
    return *this;
}

uint32_t BitArray::countNullBits() const {
    return bitCount - countOneBits();
}

uint32_t BitArray::countOneBits() const {
    uint32_t ones = 0;
    for (uint32_t i = 0; i < bitCount; ++i)
        ones += bit(i) ? 1 : 0;
    return ones;
}

std::string BitArray::toString() const {
    std::string text(bitCount, '0');
    for (uint32_t i = 0; i < bitCount; ++i) {
        if (bit(i)) text[bitCount - 1 - i] = '1';
    }
    return text;
}

// Position holds the least significant bit of the field, and the width is clipped at the array's
// end. For "1101", a read of width 2 at position 1 gives binary 10, which is 2. A position past
// the end reads 0.
uint32_t BitArray::getInt(uint32_t position, unsigned char width) const {
    if (position >= bitCount) return 0;
    const uint32_t end = position + std::min<uint32_t>(width, bitCount - position);
    uint32_t value = 0;
    for (uint32_t i = end; i-- > position;)
        value = (value << 1) + (bit(i) ? 1 : 0);
    return value;
}

// Writes the low width bits of value upward from position, dropping higher bits and bits past the
// end.
void BitArray::setInt(uint32_t value, uint32_t position, unsigned char width) {
    if (position >= bitCount) return;
    const uint32_t end = position + std::min<uint32_t>(width, bitCount - position);
    for (uint32_t i = position; i < end; ++i) {
        setBit(i, value & 1u);
        value >>= 1;
    }
}

// Each digit uses the two bits at position + 2k: lower bit clear is 0, both set is 1, and lower
// set with upper clear is 2. A pair not wholly inside the array reads as 0. With order set, pair 0
// is the least significant digit, so pairs (1,0) then (1,1) hold 2 and 1, giving 1 * 3 + 2 = 5.
uint32_t BitArray::getIntTri(uint32_t position, unsigned char fieldBits, char order) const {
    const unsigned digits = fieldBits / 2u;
    uint32_t value = 0;
    for (unsigned n = 0; n < digits; ++n) {
        // Most significant digit first: the highest k with order, k = 0 without.
        const unsigned k = order != 0 ? digits - 1 - n : n;
        // 64-bit arithmetic keeps a position near the top of the 32-bit range from wrapping.
        const uint64_t lower = static_cast<uint64_t>(position) + 2u * k;
        uint32_t digit = 0;
        if (lower + 1 < bitCount && bit(static_cast<uint32_t>(lower))) {
            digit = bit(static_cast<uint32_t>(lower + 1)) ? 1 : 2;
        }
        value = value * 3 + digit;
    }
    return value;
}

void BitArray::setIntTri(uint32_t value, uint32_t position, unsigned char fieldBits, char order) {
    const unsigned digits = fieldBits / 2u;
    // The digits from the least significant upwards; those beyond the value's range are 0.
    unsigned char trits[MAX_TRITS] = {};
    // The loop stops at the field's digit count, so a value too large for the field loses its high
    // digits.
    for (unsigned j = 0; j < digits && value != 0; ++j) {
        trits[j] = static_cast<unsigned char>(value % 3);
        value /= 3;
    }
    for (unsigned k = 0; k < digits; ++k) {
        const uint64_t lower = static_cast<uint64_t>(position) + 2u * k;
        if (lower + 1 >= bitCount) continue;
        // The index mirrors getIntTri: with order set, pair k takes digit k; otherwise pair 0
        // takes the most significant digit.
        const unsigned char digit = trits[order != 0 ? k : digits - 1 - k];
        // Digit 0 is written as both bits clear, 1 as both set, and 2 as lower set with upper
        // clear.
        setBit(static_cast<uint32_t>(lower), digit != 0 ? 1 : 0);
        setBit(static_cast<uint32_t>(lower + 1), digit == 1 ? 1 : 0);
    }
}

// The right operand fills the low positions and this array the high ones, so in text form "10" &&
// "01" is "1001".
BitArray BitArray::operator&&(const BitArray& other) const {
    BitArray result(bitCount + other.bitCount);
    if (other.bitCount > 0) std::memcpy(~result.bits, ~other.bits, other.bitCount);
    if (bitCount > 0) std::memcpy(~result.bits + other.bitCount, ~bits, bitCount);
    return result;
}

// The array is shifted up by eight zero bits and divided bit by bit from the top. Whenever the
// register reaches bit 8, XOR with 0x107 clears that bit and keeps eight bits. The final register
// is then written into the freed low byte.
BitArray BitArray::appendCrc8() const {
    BitArray result = *this && BitArray(8);
    uint32_t crc = 0x7F;
    for (uint32_t i = result.bitCount; i-- > 0;) {
        crc = crc * 2 + (result.bit(i) ? 1 : 0);
        if ((crc & 0x100) != 0) crc ^= 0x107;
    }
    for (uint32_t j = 0; j < 8; ++j)
        result.setBit(j, (crc >> j) & 1u);
    return result;
}

BitArray BitArray::reverse() const {
    BitArray result(bitCount);
    for (uint32_t i = 0; i < bitCount; ++i)
        result.setBit(i, bit(bitCount - 1 - i) ? 1 : 0);
    return result;
}

BitArray BitArray::operator<<(uint32_t count) const {
    BitArray result(bitCount);
    // Clearing the low positions through the checked access is what rejects a count above the length.
    for (uint32_t i = 0; i < count; ++i)
        result.setBit(i, 0);
    for (uint32_t i = count; i < bitCount; ++i)
        result.setBit(i, bit(i - count) ? 1 : 0);
    return result;
}

// Leaves this array unchanged and returns a copy shifted up by one, with the top bit dropped and
// newBit at position 0. Division uses it to bring down the next dividend bit.
BitArray BitArray::operator<<=(unsigned char newBit) const {
    BitArray result(bitCount);
    result.setBit(0, newBit);
    for (uint32_t i = 1; i < bitCount; ++i)
        result.setBit(i, bit(i - 1) ? 1 : 0);
    return result;
}

bool BitArray::operator==(const BitArray& other) const {
    // Arrays of different length are unequal, and two empty arrays are equal without touching
    // their buffers.
    return bitCount == other.bitCount && (bitCount == 0 || std::memcmp(~bits, ~other.bits, bitCount) == 0);
}

// Unsigned comparison from the highest position down: the first differing bit decides, so 100 is
// above 011.
int BitArray::compare(const BitArray& other) const {
    for (uint32_t i = bitCount; i-- > 0;) {
        const bool mine = bit(i);
        const bool theirs = other.bit(i);
        if (mine != theirs) return mine ? 1 : -1;
    }
    return 0;
}

BitArray BitArray::sameLength(int32_t value) const {
    BitArray result(bitCount);
    result = value;
    return result;
}

// The sum is taken modulo 2 to the length, because the final carry is dropped: 1111 + 0001 is
// 0000.
BitArray BitArray::operator+(const BitArray& other) const {
    BitArray result(bitCount);
    unsigned carry = 0;
    for (uint32_t i = 0; i < bitCount; ++i) {
        const unsigned sum = (bit(i) ? 1 : 0) + (other.bit(i) ? 1 : 0) + carry;
        carry = sum > 1 ? 1 : 0;
        result.setBit(i, sum & 1u);
    }
    return result;
}

// Inverting and adding one gives the two's complement negation, so 0011 becomes 1100 + 1 = 1101.
BitArray BitArray::operator~() const {
    BitArray inverted(bitCount);
    for (uint32_t i = 0; i < bitCount; ++i)
        inverted.setBit(i, bit(i) ? 0 : 1);
    BitArray one(bitCount);
    one.setBit(0, 1);
    return inverted + one;
}

// Shift-and-add: for each set bit of other, the copy of this shifted to that bit is added, and the
// result is truncated to this array's length.
BitArray BitArray::operator*(const BitArray& other) const {
    BitArray work(*this);
    BitArray result(bitCount);
    for (uint32_t i = 0; i < other.bitCount; ++i) {
        if (other.bit(i)) result = result + work;
        work = work << 1;
    }
    return result;
}

// Restoring long division from the top bit. For 0110 / 0010 the bits 0, 1, 1, 0 are brought down;
// a subtraction happens where the remainder reaches 3 and again where it reaches 2, and the
// quotient is 0011.
BitArray BitArray::operator/(const BitArray& divisor) const {
    BitArray remainder(bitCount);
    BitArray quotient(bitCount);
    for (uint32_t i = bitCount; i-- > 0;) {
        remainder = remainder <<= (bit(i) ? 1 : 0);
        if (remainder >= divisor) {
            quotient.setBit(i, 1);
            // Adding the negated divisor subtracts it within the fixed width.
            remainder = remainder + ~divisor;
        }
    }
    return quotient;
}

// Positions beyond the shorter operand stay zero in the zero-filled result, which has this array's
// length.
BitArray BitArray::operator^(BitArray other) const {
    BitArray result(bitCount);
    const uint32_t common = std::min(bitCount, other.bitCount);
    for (uint32_t i = 0; i < common; ++i)
        result.setBit(i, bit(i) != other.bit(i) ? 1 : 0);
    return result;
}

// Returns the new value by copy, not a reference to this array.
BitArray BitArray::operator+=(const BitArray& other) {
    BitArray sum = *this + other;
    *this = sum;
    return sum;
}

BitArray BitArray::operator-=(const BitArray& other) {
    BitArray difference = *this - other;
    *this = difference;
    return difference;
}

} // namespace vorn

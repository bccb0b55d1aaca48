#pragma once

#include "vorn/core/Pointer.h"

#include <cstdint>
#include <string>

namespace vorn {

// A sequence of bits of fixed length, one byte per bit (0 or 1; any other byte reads as set). Index 0 is the
// least significant bit; the text form lists the bits from the highest index down. Numbers and comparisons
// read the array as an unsigned binary number; arithmetic works modulo 2 to the power of the length. The
// operand of the int32_t overloads becomes an array of this array's length as by operator=(int32_t). Every
// single-bit access is bounds-checked against the buffer and throws IndexOutOfBoundsException for a position
// it does not have.
class BitArray {
public:
    // Empty, without a buffer.
    BitArray();
    // length bits, all 0.
    explicit BitArray(uint32_t length);
    // One bit per character, the last character at index 0; "0" gives 0, any other character 1.
    explicit BitArray(const std::string& text);
    // Adopts the buffer (shared, not copied); the length is its element count.
    explicit BitArray(Pointer<unsigned char> buffer);
    BitArray(const BitArray& source);
    // The source's count least significant bits; count must not exceed the source's length.
    BitArray(const BitArray& source, uint32_t count);

    BitArray& operator=(const BitArray& other);
    // Keeps the length; index i takes bit i of the value, indexes from 32 on its sign bit.
    BitArray& operator=(int32_t value);

    uint32_t length() const { return bitCount; }
    // The array's own buffer, shared: writes through it are seen by the array.
    Pointer<unsigned char> getBits() const { return bits; }
    uint32_t countNullBits() const;
    uint32_t countOneBits() const;
    std::string toString() const;

    // Fields outside the array are clipped: a position at or beyond the length reads 0 and writes nothing, a
    // width reaching past the end is cut.
    uint32_t getInt(uint32_t position, unsigned char width) const;
    void setInt(uint32_t value, uint32_t position, unsigned char width);

    // Base-3 fields of fieldBits/2 digits, two bits per digit (0 as 00, 1 as 11, 2 as 01 in text order).
    // order 0 puts the most significant digit at the lowest indexes, any other order the least significant. A
    // digit whose pair leaves the array is skipped on writing and reads as 0.
    uint32_t getIntTri(uint32_t position, unsigned char fieldBits, char order) const;
    void setIntTri(uint32_t value, uint32_t position, unsigned char fieldBits, char order);

    // Concatenation: the other array takes the low indexes, this one follows above (text order).
    BitArray operator&&(const BitArray& other) const;
    // This array followed by its CRC-8 (polynomial 0x107, register preset 0x7F).
    BitArray appendCrc8() const;
    BitArray reverse() const;
    // Moves every bit count positions up; a count above the length throws.
    BitArray operator<<(uint32_t count) const;
    // Returns a copy moved up by one with bit at index 0; the array itself stays unchanged.
    BitArray operator<<=(unsigned char bit) const;

    // Lengths and stored bytes equal.
    bool operator==(const BitArray& other) const;
    bool operator!=(const BitArray& other) const { return !(*this == other); }

    // The other operand is read at this array's positions only.
    bool operator<(const BitArray& other) const { return compare(other) < 0; }
    bool operator<=(const BitArray& other) const { return compare(other) <= 0; }
    bool operator>(const BitArray& other) const { return compare(other) > 0; }
    bool operator>=(const BitArray& other) const { return compare(other) >= 0; }
    bool operator<(int32_t value) const { return *this < sameLength(value); }
    bool operator<=(int32_t value) const { return *this <= sameLength(value); }
    bool operator>(int32_t value) const { return *this > sameLength(value); }
    bool operator>=(int32_t value) const { return *this >= sameLength(value); }

    BitArray operator+(const BitArray& other) const;
    BitArray operator+(int32_t value) const { return *this + sameLength(value); }
    BitArray operator-(const BitArray& other) const { return *this + ~other; }
    BitArray operator-(int32_t value) const { return *this - sameLength(value); }
    // Two's-complement negation (inverted bits plus one), not the bitwise complement.
    BitArray operator~() const;
    // Reads all of the other's bits.
    BitArray operator*(const BitArray& other) const;
    BitArray operator*(int32_t value) const { return *this * sameLength(value); }
    // Unsigned quotient; a divisor of zero gives all ones.
    BitArray operator/(const BitArray& divisor) const;
    BitArray operator/(int32_t value) const { return *this / sameLength(value); }
    // Bitwise exclusive or over the shorter length; bits above it are 0.
    BitArray operator^(BitArray other) const;

    // Assign only after the new value is computed, so a failure leaves the array as it was.
    BitArray operator+=(const BitArray& other);
    BitArray operator+=(int32_t value) { return *this += sameLength(value); }
    BitArray operator-=(const BitArray& other);
    BitArray operator-=(int32_t value) { return *this -= sameLength(value); }

private:
    static Pointer<unsigned char> allocate(uint32_t count);

    // Single bits go through the pointer's bounds-checked element access, counted from the buffer's start.
    bool bit(uint32_t position) const { return *bits[static_cast<int32_t>(position)] != 0; }
    void setBit(uint32_t position, unsigned char value) { *bits[static_cast<int32_t>(position)] = value; }

    // -1, 0 or 1 as this array is less than, equal to or greater than the other.
    int compare(const BitArray& other) const;
    BitArray sameLength(int32_t value) const;

    Pointer<unsigned char> bits;
    uint32_t bitCount;
};

} // namespace vorn

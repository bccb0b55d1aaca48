/*
 * Checks DataConverter's text conversions: reading decimal, fixed-point and 'h'-prefixed
 * hexadecimal integers, writing them back, booleans, and small string helpers. Every reading case
 * is one Reading row. checkReading sends each row through the signed or the unsigned family, using
 * the throwing form, the default-value form and, for zero decimals, the form without decimals, so
 * one row drives up to six calls. Writing cases parse their own output back with the same
 * decimals, so writer and reader must agree. Failures are checked through the exception's type
 * name and the input text exactly as passed.
 */
#include "vorn/text/DataConverter.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using vorn::DataConverter;
using vorn::DataConverterException;

namespace {

// Chooses the family a row runs through: SIGNED uses toLong and toInt, UNSIGNED uses
// toUnsignedLong and toUnsignedInt.
enum Sign { UNSIGNED, SIGNED };

struct Reading {
    std::string text;
    // Count of fraction digits the result is scaled by. The table uses a negative count once:
    // "1.25" with -1 reads as 125.
    int decimals;
    Sign sign;
    int64_t value; // expected when `fails` is false
    // When true, both throwing forms must throw and both default-value forms must return the
    // default. The value column is then not checked.
    bool fails;
};

// Runs one case through every form of its family: long, int, and both default-value forms.
void checkReading(const Reading& c) {
    // Labels any failing expectation with the row's text, decimals and sign, so the failing table
    // row can be found.
    SCOPED_TRACE("'" + c.text + "' decimals " + std::to_string(c.decimals) +
                 (c.sign == SIGNED ? " signed" : ""));
    // The type name the exception must carry. The int forms report the same name as the long
    // forms, so "long" is expected from toInt too.
    const char* type = c.sign == SIGNED ? "long" : "unsigned long";
    // Records a failure when the call returns normally. On DataConverterException it checks the
    // type and that the value is the untrimmed input. Any other exception type is not caught here
    // and ends the test.
    auto expectFailure = [&](auto read) {
        try {
            read();
            ADD_FAILURE() << "no exception";
        } catch (const DataConverterException& e) {
            EXPECT_EQ(type, e.getType());
            EXPECT_EQ(c.text, e.getValue());
        }
    };
    if (c.sign == SIGNED) {
        if (c.fails) {
            expectFailure([&] { DataConverter::toLong(c.text, c.decimals); });
            expectFailure([&] { DataConverter::toInt(c.text, c.decimals); });
            // No valid row expects -77, so this result can only come from the default path.
            EXPECT_EQ(-77, DataConverter::toLong(c.text, c.decimals, -77));
            EXPECT_EQ(-77, DataConverter::toInt(c.text, c.decimals, -77));
        } else {
            EXPECT_EQ(c.value, DataConverter::toLong(c.text, c.decimals));
            EXPECT_EQ(c.value, DataConverter::toInt(c.text, c.decimals));
            // With valid input the default argument must be ignored and the parsed value returned.
            EXPECT_EQ(c.value, DataConverter::toLong(c.text, c.decimals, -77));
            EXPECT_EQ(c.value, DataConverter::toInt(c.text, c.decimals, -77));
        }
        // The forms without a decimals argument are checked only on rows with zero decimals, so
        // they must read like decimals 0.
        if (c.decimals == 0 && !c.fails) {
            EXPECT_EQ(c.value, DataConverter::toLong(c.text));
            EXPECT_EQ(c.value, DataConverter::toInt(c.text));
        }
    } else {
        if (c.fails) {
            expectFailure([&] { DataConverter::toUnsignedLong(c.text, c.decimals); });
            expectFailure([&] { DataConverter::toUnsignedInt(c.text, c.decimals); });
            EXPECT_EQ(77u, DataConverter::toUnsignedLong(c.text, c.decimals, 77));
            EXPECT_EQ(77u, DataConverter::toUnsignedInt(c.text, c.decimals, 77));
        } else {
            // The expected value is int64_t and the result unsigned, so "-1" must come back as
            // 4294967295, the wrapped 32-bit value.
            EXPECT_EQ(c.value, DataConverter::toUnsignedLong(c.text, c.decimals));
            EXPECT_EQ(c.value, DataConverter::toUnsignedInt(c.text, c.decimals));
            EXPECT_EQ(c.value, DataConverter::toUnsignedLong(c.text, c.decimals, 77));
            EXPECT_EQ(c.value, DataConverter::toUnsignedInt(c.text, c.decimals, 77));
        }
        if (c.decimals == 0 && !c.fails) {
            EXPECT_EQ(c.value, DataConverter::toUnsignedLong(c.text));
            EXPECT_EQ(c.value, DataConverter::toUnsignedInt(c.text));
        }
    }
}

TEST(DataConverterTest, ReadsIntegersAndFixedPoint) {
    // Marks failing rows so they read apart from valid ones.
    const bool FAILS = true;
    // Fraction digits beyond the count are cut: "12.75" with 1 gives 127. A missing point means no
    // scaling, so "12" with 1 gives 12, while "12." gives 120. Overflow is checked after scaling:
    // "429496729.5" with 1 gives 4294967295, and ".6" fails. Hexadecimal ignores decimals, as
    // "hFF" with 2 gives 255. A signed "h80000000" fails although the same digits fit the unsigned
    // range.
    const Reading cases[] = {
        // Fixed point: scaled by the fraction digits, cut, never rounded.
        {"12", 1, UNSIGNED, 12, false},
        {"12.0", 1, UNSIGNED, 120, false},
        {"12.75", 1, UNSIGNED, 127, false},
        {"12.7", 2, UNSIGNED, 1270, false},
        {"12.7", 0, UNSIGNED, 12, false},
        {"12.", 1, UNSIGNED, 120, false},
        {".5", 1, UNSIGNED, 5, false},
        {"-0.5", 1, SIGNED, -5, false},
        {"1.25", -1, UNSIGNED, 125, false},
        {"429496729.6", 1, UNSIGNED, 0, FAILS},
        {"429496729.5", 1, UNSIGNED, 4294967295, false},
        // Zero forms, and texts from which nothing is read.
        {"", 0, UNSIGNED, 0, false},
        {" \t \t", 0, SIGNED, 0, false},
        {"0", 0, SIGNED, 0, false},
        {"000", 0, UNSIGNED, 0, false},
        {"0.0", 1, SIGNED, 0, false},
        {"h", 0, UNSIGNED, 0, false},
        {"h00", 0, SIGNED, 0, false},
        {"-0", 0, SIGNED, 0, FAILS},
        {"+0", 0, UNSIGNED, 0, FAILS},
        {"-0.0", 1, SIGNED, 0, FAILS},
        {"abc", 0, SIGNED, 0, FAILS},
        {"HFF", 0, UNSIGNED, 0, FAILS},
        {"0x1F", 0, UNSIGNED, 0, FAILS},
        {"12abc", 0, SIGNED, 12, false},
        {"1 2", 0, UNSIGNED, 1, false},
        {" \t+12\t ", 0, SIGNED, 12, false},
        // Only blanks and tabs are trimmed; the conversion itself skips a leading line break.
        {"\n5", 0, UNSIGNED, 5, false},
        {"\n0", 0, UNSIGNED, 0, FAILS},
        {"7\r\n", 0, SIGNED, 7, false},
        // Hexadecimal.
        {"hFF", 0, UNSIGNED, 255, false},
        {"hff", 0, SIGNED, 255, false},
        {"h0x1F", 0, UNSIGNED, 31, false},
        {"hFF", 2, UNSIGNED, 255, false},
        {"hxyz", 0, UNSIGNED, 0, FAILS},
        {"h7FFFFFFF", 0, SIGNED, 2147483647, false},
        {"h80000000", 0, SIGNED, 0, FAILS},
        {"h-1", 0, SIGNED, -1, false},
        {"hFFFFFFFF", 0, UNSIGNED, 4294967295, false},
        {"h100000000", 0, UNSIGNED, 0, FAILS},
        // 32-bit limits, whatever the width of the C library's long.
        {"4294967295", 0, UNSIGNED, 4294967295, false},
        {"4294967296", 0, UNSIGNED, 0, FAILS},
        {"-1", 0, UNSIGNED, 4294967295, false},
        {"-4294967295", 0, UNSIGNED, 1, false},
        {"-4294967296", 0, UNSIGNED, 0, FAILS},
        {"99999999999999999999999", 0, UNSIGNED, 0, FAILS},
        {"2147483647", 0, SIGNED, 2147483647, false},
        {"-2147483648", 0, SIGNED, INT32_MIN, false},
        {"2147483648", 0, SIGNED, 0, FAILS},
        {"-2147483649", 0, SIGNED, 0, FAILS},
        {"-214748364.8", 1, SIGNED, INT32_MIN, false},
    };
    // Rules pinned by the zero rows: text with no digits at all ("", blanks, a lone "h") reads as
    // 0, but "abc" fails. Plain "0" passes, yet "-0", "+0", "-0.0" and "\n0" fail, while "\n5" and
    // "+12" pass. Reading stops at the first non-digit, so "12abc" gives 12 and "1 2" gives 1.
    for (const Reading& c : cases) {
        checkReading(c);
    }
}

// The message holds the text exactly as passed, blanks and tab included, and the family's type
// name. The second call is caught as vorn::Exception, so the conversion error must be reachable
// through that base.
TEST(DataConverterTest, FailureTextNamesValueAsPassedAndType) {
    try {
        DataConverter::toUnsignedInt("x12");
        FAIL() << "no exception";
    } catch (const DataConverterException& e) {
        // what() and getMessage carry the same message.
        EXPECT_STREQ("Can not convert data. ('x12' -> unsigned long)", e.what());
    }
    try {
        DataConverter::toInt(" abc\t", 2);
        FAIL() << "no exception";
    } catch (const vorn::Exception& e) {
        EXPECT_EQ("Can not convert data. (' abc\t' -> long)", e.getMessage());
    }
}

// Each value is written with toStr and parsed back with the same decimals. INT32_MIN with 1
// decimal writes "-214748364.8", the same text the reading table parses back to INT32_MIN.
TEST(DataConverterTest, WritesIntegersAndFixedPoint) {
    struct Writing {
        int64_t value;
        int decimals;
        Sign sign;
        const char* text;
    };
    // Zero or negative decimals write no point. When there are fewer digits than decimals, zeros
    // are added after "0.": 5 with 3 gives "0.005". The sign goes before the padded text, so -5
    // with 1 gives "-0.5".
    const Writing cases[] = {
        {7, 0, SIGNED, "7"},
        {7, -1, UNSIGNED, "7"},
        {-7, -1, SIGNED, "-7"},
        {10, 1, UNSIGNED, "1.0"},
        {5, 3, SIGNED, "0.005"},
        {0, 2, UNSIGNED, "0.00"},
        {12345, 2, SIGNED, "123.45"},
        {-5, 1, SIGNED, "-0.5"},
        {-15, 1, SIGNED, "-1.5"},
        {INT32_MIN, 1, SIGNED, "-214748364.8"},
        {INT32_MIN, 0, SIGNED, "-2147483648"},
        {INT32_MAX, 10, SIGNED, "0.2147483647"},
        {4294967295, 2, UNSIGNED, "42949672.95"},
        {4294967295, 0, UNSIGNED, "4294967295"},
    };
    for (const Writing& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " decimals " + std::to_string(c.decimals));
        if (c.sign == SIGNED) {
            // Narrowing to int32_t or uint32_t picks the 32-bit toStr overloads. 4294967295
            // appears only in unsigned rows, where it fits.
            int32_t v = static_cast<int32_t>(c.value);
            EXPECT_EQ(c.text, DataConverter::toStr(v, c.decimals));
            EXPECT_EQ(v, DataConverter::toLong(DataConverter::toStr(v, c.decimals), c.decimals));
            if (c.decimals == 0) {
                EXPECT_EQ(c.text, DataConverter::toStr(v));
            }
        } else {
            uint32_t v = static_cast<uint32_t>(c.value);
            EXPECT_EQ(c.text, DataConverter::toStr(v, c.decimals));
            EXPECT_EQ(v, DataConverter::toUnsignedLong(DataConverter::toStr(v, c.decimals), c.decimals));
            if (c.decimals == 0) {
                EXPECT_EQ(c.text, DataConverter::toStr(v));
            }
        }
    }

    struct Hex {
        uint32_t value;
        bool hex;
        const char* text;
    };
    // With hex true, the output is 'h' followed by upper-case digits with no leading zeros. With
    // hex false, the output is plain decimal.
    const Hex hexCases[] = {
        {255, true, "hFF"},    {0, true, "h0"}, {255, false, "255"}, {0xFFFFFFFFu, true, "hFFFFFFFF"},
        {0x1A0, true, "h1A0"},
    };
    for (const Hex& c : hexCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, DataConverter::toStr(c.value, c.hex));
        // Read back without decimals, the 'h' prefix selects hexadecimal, so each written form
        // returns its value.
        EXPECT_EQ(c.value, DataConverter::toUnsignedLong(DataConverter::toStr(c.value, c.hex)));
    }
}

// Accepted words ignore case after blanks and tabs are trimmed. A trailing "\r\n" is not trimmed,
// so "yes\r\n" fails, and "on", "2" and "" fail as well.
TEST(DataConverterTest, ReadsAndWritesBooleans) {
    struct Case {
        const char* text;
        bool value;
        bool fails;
    };
    const Case cases[] = {
        {" \tTRUE\t ", true, false}, {"Yes", true, false},     {"1", true, false},      {"true", true, false},
        {"0", false, false},         {"no", false, false},     {"FaLsE", false, false}, {"2", false, true},
        {"", false, true},           {"yes\r\n", false, true}, {" on ", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        if (c.fails) {
            try {
                DataConverter::toBool(c.text);
                ADD_FAILURE() << "no exception";
            } catch (const DataConverterException& e) {
                EXPECT_EQ("bool", e.getType());
                EXPECT_EQ(c.text, e.getValue());
            }
            // On failure the default-value form returns the default unchanged, whichever value it
            // is.
            EXPECT_TRUE(DataConverter::toBool(c.text, true));
            EXPECT_FALSE(DataConverter::toBool(c.text, false));
        } else {
            EXPECT_EQ(c.value, DataConverter::toBool(c.text));
            // Passing the opposite value as default shows the parsed word, not the default,
            // decided the result.
            EXPECT_EQ(c.value, DataConverter::toBool(c.text, !c.value));
        }
    }

    EXPECT_EQ("yes", DataConverter::toStr(true, DataConverter::YES_NO));
    EXPECT_EQ("no", DataConverter::toStr(false, DataConverter::YES_NO));
    EXPECT_EQ("0", DataConverter::toStr(false, DataConverter::ONE_ZERO));
    EXPECT_EQ("1", DataConverter::toStr(true, DataConverter::ONE_ZERO));
    EXPECT_EQ("true", DataConverter::toStr(true, DataConverter::TRUE_FALSE));
    EXPECT_EQ("false", DataConverter::toStr(false, DataConverter::TRUE_FALSE));
    // Format values outside the enumerators, above and below, give empty text instead of throwing.
    EXPECT_EQ("", DataConverter::toStr(true, static_cast<DataConverter::BoolFormat>(3)));
    EXPECT_EQ("", DataConverter::toStr(true, static_cast<DataConverter::BoolFormat>(-1)));
}

// By default trim removes only blanks and tabs, so "\r\n" survives trimRight. A second argument
// replaces that set.
TEST(DataConverterTest, TextHelpers) {
    EXPECT_EQ("", DataConverter::trim("\t\t\t"));
    EXPECT_EQ("a b", DataConverter::trim(" \ta b\t "));
    EXPECT_EQ(" x\r\n", DataConverter::trimRight(" x\r\n \t"));
    EXPECT_EQ("x \t", DataConverter::trimLeft(" \tx \t"));
    EXPECT_EQ("text", DataConverter::trim("\r\n text \n\r", " \n\r"));

    // Padding never cuts: text already longer than the width is returned whole.
    EXPECT_EQ("007", DataConverter::padLeft("7", '0', 3));
    EXPECT_EQ("12345", DataConverter::padLeft("12345", '0', 3));
    EXPECT_EQ("ab--", DataConverter::padRight("ab", '-', 4));
    EXPECT_EQ("abcde", DataConverter::padRight("abcde", '-', 4));
    EXPECT_EQ("", DataConverter::replicate('x', 0));
    EXPECT_EQ("xxx", DataConverter::replicate('x', 3));

    std::string abc = "abc";
    std::string ab = "ab";
    EXPECT_TRUE(DataConverter::startsWith(abc, "ab"));
    EXPECT_FALSE(DataConverter::startsWith(ab, "abc"));
    EXPECT_FALSE(DataConverter::startsWith(abc, "b"));
    EXPECT_TRUE(DataConverter::startsWith(abc, ""));
    // startsWith must leave its argument unchanged.
    EXPECT_EQ("abc", abc);

    // Only ASCII letters and digits count; bytes from 0x80 up are neither and keep their case.
    EXPECT_FALSE(DataConverter::isWhiteSpace(' '));
    // isWhiteSpace counts tab, line feed and carriage return, but not the blank or the vertical
    // tab. This set differs from the one trim removes.
    EXPECT_TRUE(DataConverter::isWhiteSpace('\t'));
    EXPECT_TRUE(DataConverter::isWhiteSpace('\n'));
    EXPECT_TRUE(DataConverter::isWhiteSpace('\r'));
    EXPECT_FALSE(DataConverter::isWhiteSpace('\v'));
    EXPECT_FALSE(DataConverter::isAlphabetic('\xE4'));
    EXPECT_FALSE(DataConverter::isAlphaNumeric('\xE4'));
    EXPECT_TRUE(DataConverter::isAlphaNumeric('Z'));
    EXPECT_TRUE(DataConverter::isAlphaNumeric('0'));
    EXPECT_FALSE(DataConverter::isNumeric('a'));
    EXPECT_FALSE(DataConverter::isAlphabetic('@'));
    EXPECT_FALSE(DataConverter::isAlphabetic('['));
    // Case conversion changes only ASCII letters. '\xE4', '\xC4' and the neighbours of 'A' and 'Z'
    // pass through unchanged.
    EXPECT_EQ("\xE4"
              "BC-Z",
              DataConverter::toUpper("\xE4"
                                     "bc-z"));
    EXPECT_EQ("\xC4"
              "bc@[",
              DataConverter::toLower("\xC4"
                                     "BC@["));

    // Each of the seven leading bytes is replaced by one other byte. ASCII 'e' and '\xE9' pass
    // unchanged, so the length stays the same.
    EXPECT_EQ("\x8E\x99\x9A\xE1\x84\x94\x81"
              "e\xE9",
              DataConverter::convertForDOS("\xC4\xD6\xDC\xDF\xE4\xF6\xFC"
                                           "e\xE9"));
    EXPECT_EQ("same", DataConverter::toStr(std::string("same")));
}

} // namespace

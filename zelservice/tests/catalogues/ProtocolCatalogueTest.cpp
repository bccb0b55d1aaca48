/*
 * Tests the three protocol catalogues. Each id, valid or not, is used to construct its protocol.
 * The limits are flattened into one describe string, or a thrown ZelException becomes "error" plus
 * its message id, and the result is compared with the expected text. Ids in the wrong case, with
 * blanks or extra characters, or with an embedded NUL must all give message 27. Further tests
 * check two things: an invalid id's message carries no detail, and getAllProtocols hands out new
 * objects in catalogue order that match lookups by id.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelservice/catalogues/DecoderProtocol.h"
#include "zelservice/catalogues/LocoProtocol.h"
#include "zelservice/catalogues/ProgramProtocol.h"
#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"

namespace {

// All limits go on one line, so a single EXPECT_EQ shows every field that differs.
std::string describe(const LocoProtocol& p) {
    return "type " + std::to_string(p.getType()) + " version " + std::to_string(p.getVersion()) +
           " address " + std::to_string(p.getMaxAddress()) + " steps " + std::to_string(p.getMaxSpeedStep()) +
           " functions " + std::to_string(p.getMaxFunctions()) +
           (p.isAbsoluteDirection() ? " absolute" : " relative");
}

std::string describe(const DecoderProtocol& p) {
    return "type " + std::to_string(p.getType()) + " address " + std::to_string(p.getMaxAddress()) +
           " port " + std::to_string(p.getMaxPort());
}

std::string describe(const ProgramProtocol& p) {
    return "type " + std::to_string(p.getType()) + " address " + std::to_string(p.getMaxAddress()) +
           " functions " + std::to_string(p.getMaxFunctions()) + " cv " +
           std::to_string(p.getMaxCvRegister()) + " value " + std::to_string(p.getMaxCvValue());
}

enum Catalogue { LOCO, DECODER, PROGRAM };

// The id as it stands and the protocol it gives, or its failure.
template <class Protocol> std::string lookUp(const std::string& id) {
    try {
        Protocol protocol(id);
        // An accepted id must read back exactly as given: the constructor must not alter case or
        // trim it.
        EXPECT_EQ(id, protocol.getId());
        return describe(protocol);
    } catch (const ZelException& e) {
        // Only ZelException is turned into text. Any other exception escapes and fails the test
        // rather than passing as an error.
        return "error " + std::to_string(e.getMessageId());
    }
}

struct CatalogueCase {
    Catalogue catalogue;
    std::string id;
    std::string expected;
};

// A test name that shows the id, blanks and control bytes spelt out.
std::string caseName(const CatalogueCase& c) {
    // Parameter names must be unique within the suite. The prefix keeps the same id in different
    // catalogues apart, for example Decoder_M and Program_M.
    std::string name = c.catalogue == LOCO ? "Loco_" : c.catalogue == DECODER ? "Decoder_" : "Program_";
    if (c.id.empty()) {
        return name + "Empty";
    }
    for (char ch : c.id) {
        // Parameter names may hold only letters, digits and underscores. So " M2" becomes
        // Loco_BlankM2, and "M2" with a trailing NUL becomes Loco_M2Nul.
        name += ch == ' ' ? std::string("Blank") : ch == '\0' ? std::string("Nul") : std::string(1, ch);
    }
    return name;
}

// Lets gtest print a failing case by its name rather than by its raw bytes.
void PrintTo(const CatalogueCase& c, std::ostream* out) {
    *out << caseName(c);
}

class ProtocolCatalogueTest : public ::testing::TestWithParam<CatalogueCase> {};

TEST_P(ProtocolCatalogueTest, IdGivesItsLimitsOrError27) {
    const CatalogueCase& c = GetParam();
    // Every case goes through the same comparison. Only the constructed class depends on the
    // catalogue.
    std::string actual = c.catalogue == LOCO      ? lookUp<LocoProtocol>(c.id)
                         : c.catalogue == DECODER ? lookUp<DecoderProtocol>(c.id)
                                                  : lookUp<ProgramProtocol>(c.id);
    EXPECT_EQ(c.expected, actual);
}

// Message 27 is the one every rejected id must raise, whatever the catalogue.
const char* const invalid = "error 27";

// The invalid loco ids fall just outside the accepted ones. M0 and M6 lie on either side of M1 to
// M5, D5 lies beyond D0 to D4, and X1 beyond X0. The string built with length 3 keeps its NUL
// byte, so "M2" followed by NUL is rejected rather than read as M2.
INSTANTIATE_TEST_SUITE_P(
    All, ProtocolCatalogueTest,
    ::testing::Values(
        CatalogueCase{LOCO, "M1", "type 0 version 1 address 80 steps 14 functions 1 relative"},
        CatalogueCase{LOCO, "M2", "type 0 version 2 address 80 steps 14 functions 5 absolute"},
        CatalogueCase{LOCO, "M3", "type 0 version 3 address 255 steps 28 functions 5 absolute"},
        CatalogueCase{LOCO, "M4", "type 0 version 4 address 255 steps 14 functions 5 absolute"},
        CatalogueCase{LOCO, "M5", "type 0 version 5 address 80 steps 27 functions 5 absolute"},
        CatalogueCase{LOCO, "D0", "type 1 version 0 address 127 steps 14 functions 29 absolute"},
        CatalogueCase{LOCO, "D1", "type 1 version 1 address 127 steps 28 functions 29 absolute"},
        CatalogueCase{LOCO, "D2", "type 1 version 2 address 127 steps 126 functions 29 absolute"},
        CatalogueCase{LOCO, "D3", "type 1 version 3 address 16127 steps 28 functions 29 absolute"},
        CatalogueCase{LOCO, "D4", "type 1 version 4 address 16127 steps 126 functions 29 absolute"},
        CatalogueCase{LOCO, "X0", "type 2 version 0 address 16383 steps 126 functions 16 absolute"},
        CatalogueCase{LOCO, "M0", invalid}, CatalogueCase{LOCO, "M6", invalid},
        CatalogueCase{LOCO, "D5", invalid}, CatalogueCase{LOCO, "X1", invalid},
        CatalogueCase{LOCO, "MM", invalid}, CatalogueCase{LOCO, "M12", invalid},
        CatalogueCase{LOCO, "m2", invalid}, CatalogueCase{LOCO, "", invalid},
        CatalogueCase{LOCO, " M2", invalid}, CatalogueCase{LOCO, "M2 ", invalid},
        CatalogueCase{LOCO, "M", invalid}, CatalogueCase{LOCO, std::string("M2\0", 3), invalid},
        CatalogueCase{DECODER, "M", "type 0 address 320 port 1"},
        CatalogueCase{DECODER, "D", "type 1 address 2048 port 1"}, CatalogueCase{DECODER, "X", invalid},
        CatalogueCase{DECODER, "MD", invalid}, CatalogueCase{DECODER, "d", invalid},
        CatalogueCase{DECODER, "", invalid}, CatalogueCase{DECODER, "M1", invalid},
        CatalogueCase{PROGRAM, "D", "type 1 address 16127 functions 29 cv 1024 value 255"},
        CatalogueCase{PROGRAM, "M", "type 0 address 80 functions 5 cv 80 value 79"},
        CatalogueCase{PROGRAM, "X", "type 2 address 16383 functions 16 cv 1024 value 255"},
        CatalogueCase{PROGRAM, "x", invalid}, CatalogueCase{PROGRAM, "X0", invalid},
        CatalogueCase{PROGRAM, "", invalid}),
    [](const ::testing::TestParamInfo<CatalogueCase>& testInfo) { return caseName(testInfo.param); });

TEST(ProtocolCatalogueMessageTest, UnknownIdCarriesNoDetail) {
    // With no catalogue set, the text comes from a new English one. The expected text is therefore
    // the plain English message with nothing appended.
    ZelNls::pNls = nullptr;
    try {
        LocoProtocol protocol("M9");
        FAIL() << "no exception";
    } catch (const ZelException& e) {
        EXPECT_EQ("Error: protocol is invalid.", e.getMessage());
    }
}

template <class Protocol> void expectFreshCatalogue(const std::vector<std::string>& ids) {
    // Two separate calls are compared entry by entry. Ids and limits must agree, but the objects
    // must not be shared.
    vorn::Pointer<vorn::Pointer<Protocol>> first = Protocol::getAllProtocols();
    vorn::Pointer<vorn::Pointer<Protocol>> second = Protocol::getAllProtocols();
    ASSERT_EQ(static_cast<int32_t>(ids.size()), first.size());
    ASSERT_EQ(first.size(), second.size());
    for (int32_t i = 0; i < first.size(); ++i) {
        vorn::Pointer<Protocol> a = *first[i];
        vorn::Pointer<Protocol> b = *second[i];
        EXPECT_EQ(ids[static_cast<size_t>(i)], a->getId());
        EXPECT_EQ(describe(*a), describe(*b));
        // Each listed entry must describe the same as a protocol built from its own id.
        EXPECT_EQ(describe(Protocol(a->getId())), describe(*a));
        EXPECT_NE(a, b) << "a call must not hand out the objects of an earlier one";
    }
}

TEST(ProtocolCatalogueOrderTest, EachCallGivesNewObjectsInCatalogueOrder) {
    // The orders differ per catalogue: decoders list M before D, while program protocols list D,
    // then M, then X.
    expectFreshCatalogue<LocoProtocol>({"M1", "M2", "M3", "M4", "M5", "D0", "D1", "D2", "D3", "D4", "X0"});
    expectFreshCatalogue<DecoderProtocol>({"M", "D"});
    expectFreshCatalogue<ProgramProtocol>({"D", "M", "X"});
}

} // namespace

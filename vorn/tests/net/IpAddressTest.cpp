/*
 * Tests IpAddress built from names, dotted text and raw addresses. getHostName keeps the text
 * given, and getHostAddress gives the dotted address. toString appends the address in parentheses
 * only when the two differ. The tests also cover equality by address alone, copy assignment, and
 * the NetException for a name that does not resolve.
 */
#include "vorn/net/IpAddress.h"
#include "vorn/core/Exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vorn::IpAddress;
using vorn::NetException;

TEST(IpAddressTest, TextForms) {
    struct Case {
        const char* host;
        const char* address;
        const char* text;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"192.168.0.2", "192.168.0.2", "192.168.0.2"},
        // The short and hexadecimal forms that inet_addr reads need no look-up either.
        {"127.1", "127.0.0.1", "127.1 (127.0.0.1)"},
        {"0x7f.0.0.1", "127.0.0.1", "0x7f.0.0.1 (127.0.0.1)"},
        {"localhost", "127.0.0.1", "localhost (127.0.0.1)"},
    };
    // SCOPED_TRACE labels any failure with the host of its case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        IpAddress address(c.host);
        EXPECT_EQ(c.host, address.getHostName());
        EXPECT_EQ(c.address, address.getHostAddress());
        EXPECT_EQ(c.text, address.toString());
    }
}

TEST(IpAddressTest, EqualityComparesTheAddressOnly) {
    EXPECT_TRUE(IpAddress("localhost") == IpAddress("127.0.0.1"));
    EXPECT_FALSE(IpAddress("localhost") != IpAddress("127.0.0.1"));
    EXPECT_TRUE(IpAddress("127.0.0.2") != IpAddress("127.0.0.1"));
}

TEST(IpAddressTest, MadeFromAnAddressNamesItsDottedText) {
    IpAddress named("localhost");
    // Built from the numeric address, the host name is the dotted text, so toString shows no
    // parentheses.
    IpAddress fromAddress(named.getAddress());
    EXPECT_EQ("127.0.0.1", fromAddress.getHostName());
    EXPECT_EQ("127.0.0.1", fromAddress.toString());
    EXPECT_TRUE(fromAddress == named);

    IpAddress copy = fromAddress;
    copy = named;
    EXPECT_EQ("localhost (127.0.0.1)", copy.toString());
}

TEST(IpAddressTest, UnknownHostThrows) {
    try {
        // The .invalid top-level domain is reserved, so resolving this name fails.
        IpAddress address("no-such-host.invalid");
        FAIL() << address.toString();
    } catch (const NetException& e) {
        // rfind from position 0 tests whether the text starts with the prefix.
        EXPECT_EQ(0, std::string(e.what()).rfind("Network error.", 0));
    }
}

} // namespace

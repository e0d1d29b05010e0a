/*
 * Checks two text readers against tables of good and bad input: one tells whether a text can stand
 * as a host, the other splits a listen address into address and port. The first takes names and
 * bare IPv6 addresses, while the second takes numeric addresses only and wants IPv6 in brackets.
 * The two tests share no state.
 */
#include "core/ListenAddress.h"
#include "core/platform/HostAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HostAddress, TellsWhatCanNameADeck)
{
    struct Case {
        // A std::string, not a char pointer, so the "deck\0" row built with length 5 keeps its NUL
        // instead of passing as a good "deck".
        std::string text;
        bool ok;
    };
    // The two long rows hold the limit on a label: 63 characters pass and 64 do not.
    for (const Case& c : {
             Case{"192.168.1.50", true},
             Case{"10.0.0.1", true},
             Case{"::1", true},
             Case{"fe80::1ff:fe23:4567:890a", true},
             Case{"deck-1", true},
             Case{"deck1.studio.local", true},
             Case{"hyperdeck.", false}, // an empty last label
             Case{"127.0.0.300", false}, // dotted digits that are no address
             Case{"10.0.0", false},
             Case{"192.168.1.5 0", false},
             Case{"", false},
             Case{"-deck", false},
             Case{"deck-", false},
             Case{"deck_1", false},
             Case{"deck..local", false},
             Case{std::string(64, 'a'), false},
             Case{std::string(63, 'a'), true},
             Case{std::string("deck\0", 5), false},
             Case{"deck\r\nhost", false},
         })
        EXPECT_EQ(is_host_address(c.text), c.ok) << c.text;
}

TEST(ListenAddress, ReadsAnAddressAndAPort)
{
    struct Case {
        std::string text;
        // Empty where the text must be refused. An IPv6 address comes back without its brackets:
        // "[::]:9993" gives "::" and 9993.
        std::optional<ListenAddress> read;
    };
    for (const Case& c : {
             Case{"0.0.0.0:9993", ListenAddress{"0.0.0.0", 9993}},
             Case{"127.0.0.1:9994", ListenAddress{"127.0.0.1", 9994}},
             Case{"[::]:9993", ListenAddress{"::", 9993}},
             Case{"[::1]:1", ListenAddress{"::1", 1}},
             Case{"::1:9993", std::nullopt}, // an IPv6 address without brackets
             Case{"[10.0.0.1]:9993", std::nullopt},
             Case{"0.0.0.0", std::nullopt},
             Case{"0.0.0.0:", std::nullopt},
             Case{"0.0.0.0:0", std::nullopt},
             Case{"0.0.0.0:65536", std::nullopt},
             Case{"0.0.0.0:99x", std::nullopt},
             Case{"studio-pc:9993", std::nullopt}, // a name is no address to listen on
             Case{std::string("127.0.0.1\0x:9993", 16), std::nullopt},
         })
        EXPECT_EQ(parse_listen_address(c.text), c.read) << c.text;
}

} // namespace

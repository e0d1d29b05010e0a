#include "core/platform/HostAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HostAddress, TellsWhatCanNameADeck)
{
    struct Case {
        std::string text;
        bool ok;
    };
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

} // namespace

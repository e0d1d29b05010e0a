#include "ui/deck/CatchUp.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct CatchUpCase {
    const char* name;
    ReplyFields transport;
    bool list_read;
    bool first;
    std::optional<std::string> slot;
    CatchUp::List list;
};

class CatchUpTest : public ::testing::TestWithParam<CatchUpCase> { };

TEST_P(CatchUpTest, ShowsWhatTheDeckDoes)
{
    const CatchUpCase& c = GetParam();
    const TransportInfo transport = transport_info_of(c.transport);
    const CatchUp catch_up(transport, c.list_read, c.first, "1");
    EXPECT_EQ(catch_up.slot(), c.slot);
    EXPECT_EQ(catch_up.list(), c.list);
    EXPECT_EQ(catch_up.transport(), transport) << "the report is followed as it came";
}

INSTANTIATE_TEST_SUITE_P(
    Reconnects, CatchUpTest,
    ::testing::Values(
        // Restarted under a deck playing from its second slot: that slot and a fresh list.
        CatchUpCase{"first_connect_other_slot", {{"slot id", "2"}, {"status", "play"}}, true, true, "2",
                    CatchUp::List::show_fresh},
        CatchUpCase{"back_on_the_same_slot", {{"slot id", "1"}}, true, false, std::nullopt, CatchUp::List::keep_view},
        // No disk in, or a deck that does not say: the panel keeps its slot.
        CatchUpCase{"no_disk", {{"slot id", "none"}}, true, false, std::nullopt, CatchUp::List::keep_view},
        CatchUpCase{"slot_not_said", {{"status", "stopped"}}, true, false, std::nullopt, CatchUp::List::keep_view},
        CatchUpCase{"empty_slot_field", {{"slot id", ""}}, true, true, std::nullopt, CatchUp::List::show_fresh},
        // The list did not come whole: it is read again, first connect or not.
        CatchUpCase{"list_not_read", {{"slot id", "2"}}, false, true, "2", CatchUp::List::read_again},
        CatchUpCase{"list_not_read_later", {}, false, false, std::nullopt, CatchUp::List::read_again}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

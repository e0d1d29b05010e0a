/*
 * Checks that config files load into a deck count and an address list, and that saving writes one
 * exact JSON text. A table of file contents drives load_config_from and compares both results,
 * covering absent, damaged and older-style files. The remaining tests serialise or save a config
 * and compare the text or the directory contents. Tests that touch the disk work inside their own
 * TempHome, so they share no state and can run in any order.
 */
#include "core/ConfigFile.h"
#include "TempHome.h"

#include <gtest/gtest.h>


namespace {

std::vector<std::string> ips(std::initializer_list<const char*> list)
{
    return {list.begin(), list.end()};
}

std::vector<std::string> default_ips(int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back("192.168.1." + std::to_string(5 + i));
    return out;
}

struct LoadCase {
    const char* name;
    const char* file; // nullptr: no file at all
    int num_decks;
    std::vector<std::string> deck_ips;
};

class LoadConfigTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadConfigTest, GivesCountAndAddresses)
{
    TempHome home;
    auto path = home.path() / ".spoolwise_config.json";
    // A null file skips the write, so the loader meets a path that does not exist rather than an
    // empty file.
    if (GetParam().file)
        write_file(path, GetParam().file);
    Config cfg = load_config_from(path);
    EXPECT_EQ(cfg.num_decks, GetParam().num_decks);
    EXPECT_EQ(cfg.deck_ips, GetParam().deck_ips);
}

INSTANTIATE_TEST_SUITE_P(Files, LoadConfigTest, ::testing::Values(
    LoadCase{"NoFile", nullptr, 2, ips({"192.168.1.5", "192.168.1.6"})},
    LoadCase{"TwentyDecksNoIps", R"({"num_decks": 20})", 16, default_ips(16)},
    LoadCase{"ZeroDecks", R"({"num_decks": 0})", 1, ips({"192.168.1.5"})},
    LoadCase{"CountPastSignedRange", R"({"num_decks": 9223372036854775808})", 16, default_ips(16)},
    LoadCase{"LargestUnsignedCount", R"({"num_decks": 18446744073709551615})", 16, default_ips(16)},
    LoadCase{"NegativeDecks", R"({"num_decks": -4, "deck_ips": ["a", "b"]})", 1, ips({"a"})},
    LoadCase{"FillFollowsPosition", R"({"num_decks": 3, "deck_ips": ["10.0.0.9"]})", 3,
             ips({"10.0.0.9", "192.168.1.6", "192.168.1.7"})},
    LoadCase{"CutToCount", R"({"num_decks": 1, "deck_ips": ["10.0.0.1", "10.0.0.2"]})", 1, ips({"10.0.0.1"})},
    LoadCase{"LegacyOnlyFirst", R"({"deck1_ip": "10.1.1.1"})", 2, ips({"10.1.1.1", "192.168.1.6"})},
    LoadCase{"LegacyBoth", R"({"deck1_ip": "10.1.1.1", "deck2_ip": "10.1.1.2"})", 2, ips({"10.1.1.1", "10.1.1.2"})},
    LoadCase{"LegacyIgnoresCount", R"({"num_decks": 5, "deck1_ip": "10.1.1.1"})", 2, ips({"10.1.1.1", "192.168.1.6"})},
    LoadCase{"LegacyBesideNewList", R"({"deck1_ip": "10.1.1.1", "deck_ips": ["x", "y"]})", 2, ips({"x", "y"})},
    LoadCase{"AddressesNotTrimmed", R"({"num_decks": 2, "deck_ips": [" 10.0.0.1 ", ""]})", 2, ips({" 10.0.0.1 ", ""})},
    LoadCase{"NotJson", "{num_decks: 3", 2, ips({"192.168.1.5", "192.168.1.6"})},
    LoadCase{"NotAnObject", "[1, 2, 3]", 2, ips({"192.168.1.5", "192.168.1.6"})},
    LoadCase{"TruncatedFile", "{\n  \"num_decks\": 4,\n  \"deck_ips\": [\n    \"1.2.3.4\",", 2,
             ips({"192.168.1.5", "192.168.1.6"})},
    LoadCase{"CountNotWhole", R"({"num_decks": "three", "deck_ips": ["a", "b", "c"]})", 2, ips({"a", "b"})},
    LoadCase{"IpsNotTexts", R"({"num_decks": 3, "deck_ips": [7, "b", null]})", 3,
             ips({"192.168.1.5", "b", "192.168.1.7"})},
    LoadCase{"IpsNotAList", R"({"num_decks": 2, "deck_ips": "10.0.0.1"})", 2, ips({"192.168.1.5", "192.168.1.6"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigFile, WritesTheExactText)
{
    EXPECT_EQ(serialize_config(default_config()),
              "{\n  \"num_decks\": 2,\n  \"deck_ips\": [\n    \"192.168.1.5\",\n    \"192.168.1.6\"\n  ]\n}");
}

TEST(ConfigFile, EscapesTextOutsideAscii)
{
    Config cfg = default_config();
    // The two bytes are the UTF-8 form of U+00E9. The literal is split because the c of "ck" is a
    // hex digit and would otherwise be read as part of the escape.
    cfg.deck_ips[1] = "d\xc3\xa9" "ck";
    EXPECT_NE(serialize_config(cfg).find("\"d\\u00e9ck\""), std::string::npos);
}

TEST(ConfigFile, RoundTripKeepsCountOrderAndUnknownMembers)
{
    TempHome home;
    auto path = home.path() / "cfg.json";
    // The unknown members stand before and after the known ones here. The expected text has them
    // behind deck_ips, still in their own order.
    write_file(path, R"({"theme": "dark", "num_decks": 3, "deck_ips": ["c", "a", "b"], "zoom": 2})");
    Config cfg = load_config_from(path);
    save_config_to(cfg, path);
    EXPECT_EQ(load_config_from(path), cfg);
    EXPECT_EQ(read_file(path),
              "{\n  \"num_decks\": 3,\n  \"deck_ips\": [\n    \"c\",\n    \"a\",\n    \"b\"\n  ],\n"
              "  \"theme\": \"dark\",\n  \"zoom\": 2\n}");
}

TEST(ConfigFile, LoadingLeavesABrokenFileAlone)
{
    TempHome home;
    auto path = home.path() / "cfg.json";
    write_file(path, "not json");
    load_config_from(path);
    EXPECT_EQ(read_file(path), "not json");
}

TEST(ConfigFile, FailedSaveKeepsTheOldFileWhole)
{
    TempHome home;
    auto path = home.path() / "cfg.json";
    save_config_to(default_config(), path);
    // A directory where the temporary file would go makes the save fail even for root.
    std::filesystem::create_directory(home.path() / "cfg.json.tmp");
    // The changed config differs in both count and addresses, so any part of it reaching the old
    // file would show in the comparison.
    Config changed = default_config();
    changed.num_decks = 1;
    changed.deck_ips = {"10.9.9.9"};
    save_config_to(changed, path); // must return normally
    EXPECT_EQ(read_file(path), serialize_config(default_config()));
}

TEST(ConfigFile, SaveReplacesTheWholeFileAndLeavesNoTemporary)
{
    TempHome home;
    auto path = home.path() / "cfg.json";
    // The old content is far longer than the new text, so a save that wrote over it without
    // cutting the rest would leave a tail of x.
    write_file(path, std::string(5000, 'x'));
    save_config_to(default_config(), path);
    EXPECT_EQ(read_file(path), serialize_config(default_config()));
    // Counts every entry in the directory, so a leftover under any name fails the test, not just
    // one called cfg.json.tmp.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), {}), 1);
}

TEST(ConfigFile, SaveIntoAMissingDirectoryIsSilent)
{
    TempHome home;
    auto path = home.path() / "missing" / "cfg.json";
    save_config_to(default_config(), path);
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace

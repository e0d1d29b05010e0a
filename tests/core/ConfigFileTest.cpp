/*
 * Checks how a JSON settings file becomes a Config and is turned back into text, and what happens
 * to a file that cannot be read. The larger groups are tables: a struct row holds the file text
 * with the values expected from it, and one TEST_P body runs per row under the row's name. Cases
 * about text go through parse_config and serialize_config; cases about the disk make a TempHome of
 * their own and put a file in it. There, load_config_from only reads, while
 * load_config_keeping_broken may also log, tighten the file's mode or move it aside, so contents
 * and modes are noted in a set order around it.
 */
#include "core/ConfigFile.h"
#include "DeckAddresses.h"
#include "LogEntries.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>

namespace {

// Gives the lists a named type, so that a row can also put one in an optional. The parentheses of
// the call also keep the commas together inside EXPECT_EQ, where a bare braced list would be split
// into several macro arguments.
std::vector<std::string> ips(std::initializer_list<const char*> list)
{
    // No std::string can be made from these two pointers to pointers, so the braces pick the
    // iterator-range constructor, which turns each literal into a string.
    return {list.begin(), list.end()};
}

struct LoadCase {
    const char* name;
    const char* file; // nullptr: no file at all
    // The count after it has been brought into range, which need not be the one in the file.
    int num_decks;
    // Holds exactly num_decks entries in every row, whatever the length of the list in the file.
    std::vector<std::string> deck_ips;
};

// Adds nothing to the gtest base; TEST_P needs a class that names the parameter type.
class LoadConfigTest : public ::testing::TestWithParam<LoadCase> { };

TEST_P(LoadConfigTest, GivesCountAndAddresses)
{
    TempHome home;
    auto path = home.path() / ".spoolwise_config.json";
    // The NoFile row skips the write, so the load has to cope with a path that does not exist.
    if (GetParam().file)
        write_file(path, GetParam().file);
    Config cfg = load_config_from(path);
    EXPECT_EQ(cfg.num_decks, GetParam().num_decks);
    EXPECT_EQ(cfg.deck_ips, GetParam().deck_ips);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadConfigTest,
    ::testing::Values(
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
        LoadCase{"LegacyIgnoresCount", R"({"num_decks": 5, "deck1_ip": "10.1.1.1"})", 2,
                 ips({"10.1.1.1", "192.168.1.6"})},
        LoadCase{"LegacyBesideNewList", R"({"deck1_ip": "10.1.1.1", "deck_ips": ["x", "y"]})", 2, ips({"x", "y"})},
        LoadCase{"AddressesNotTrimmed", R"({"num_decks": 2, "deck_ips": [" 10.0.0.1 ", ""]})", 2,
                 ips({" 10.0.0.1 ", ""})},
        LoadCase{"NotJson", "{num_decks: 3", 2, ips({"192.168.1.5", "192.168.1.6"})},
        LoadCase{"NotAnObject", "[1, 2, 3]", 2, ips({"192.168.1.5", "192.168.1.6"})},
        LoadCase{"TruncatedFile", "{\n  \"num_decks\": 4,\n  \"deck_ips\": [\n    \"1.2.3.4\",", 2,
                 ips({"192.168.1.5", "192.168.1.6"})},
        LoadCase{"CountNotWhole", R"({"num_decks": "three", "deck_ips": ["a", "b", "c"]})", 2, ips({"a", "b"})},
        LoadCase{"IpsNotTexts", R"({"num_decks": 3, "deck_ips": [7, "b", null]})", 3,
                 ips({"192.168.1.5", "b", "192.168.1.7"})},
        LoadCase{"IpsNotAList", R"({"num_decks": 2, "deck_ips": "10.0.0.1"})", 2, ips({"192.168.1.5", "192.168.1.6"})}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares the whole text, so indentation, member order and the lack of a final newline are all
// fixed here. Other cases rely on this layout when they compare a saved file with its source.
TEST(ConfigFile, WritesTheExactText)
{
    EXPECT_EQ(serialize_config(default_config()),
              "{\n  \"num_decks\": 2,\n  \"deck_ips\": [\n    \"192.168.1.5\",\n    \"192.168.1.6\"\n  ]\n}");
}

TEST(ConfigFile, EscapesTextOutsideAscii)
{
    Config cfg = default_config();
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, the c of "ck" would become part of \xa9.
    cfg.deck_ips[1] = "d\xc3\xa9"
                      "ck";
    // The two UTF-8 bytes C3 A9 are one character, U+00E9, so one escape is expected and not one
    // per byte.
    EXPECT_NE(serialize_config(cfg).find("\"d\\u00e9ck\""), std::string::npos);
}

// Members the program does not know come back after the known ones, in their old order: theme
// stood first in the file and is written behind deck_ips, still ahead of zoom. The addresses c, a,
// b must not be sorted.
TEST(ConfigFile, RoundTripKeepsCountOrderAndUnknownMembers)
{
    TempHome home;
    auto path = home.path() / "cfg.json";
    write_file(path, R"({"theme": "dark", "num_decks": 3, "deck_ips": ["c", "a", "b"], "zoom": 2})");
    Config cfg = load_config_from(path);
    save_config_to(cfg, path);
    EXPECT_EQ(load_config_from(path), cfg);
    EXPECT_EQ(read_file(path),
              "{\n  \"num_decks\": 3,\n  \"deck_ips\": [\n    \"c\",\n    \"a\",\n    \"b\"\n  ],\n"
              "  \"theme\": \"dark\",\n  \"zoom\": 2\n}");
}

// The API settings: absent unless set, read when present, written back only when set.
struct ApiSettingsCase {
    const char* name;
    const char* file;
    // For this and the next three, nullopt means the file gave no usable setting, which is not the
    // same as an empty list.
    std::optional<std::string> bind;
    std::optional<std::vector<std::string>> hosts;
    std::optional<std::vector<std::string>> origins;
    std::optional<std::string> key;
    std::vector<std::string> extra; // member names left among the unknown ones
};

class ApiSettingsTest : public ::testing::TestWithParam<ApiSettingsCase> { };

TEST_P(ApiSettingsTest, AreReadAndSurviveASaveUnchanged)
{
    const ApiSettingsCase& c = GetParam();
    TempHome home;
    auto path = home.path() / "cfg.json";
    write_file(path, c.file);
    Config cfg = load_config_from(path);
    EXPECT_EQ(cfg.api_bind, c.bind);
    EXPECT_EQ(cfg.api_allowed_hosts, c.hosts);
    EXPECT_EQ(cfg.api_allowed_origins, c.origins);
    EXPECT_EQ(cfg.api_key, c.key);
    std::vector<std::string> extra;
    for (const ConfigExtra& member : cfg.extra)
        extra.push_back(member.name);
    // The carried members keep the order of the file, not the order in which settings are written:
    // the last row expects api_key before api_allowed_origins.
    EXPECT_EQ(extra, c.extra);

    // Each file is written as save_config writes it, so saving what was loaded gives it back.
    save_config_to(cfg, path);
    EXPECT_EQ(read_file(path), c.file);
    // The comparison takes in the faults as well, so for the row with wrong kinds the second load
    // has to find the same faults again in the members that were carried along.
    EXPECT_EQ(load_config_from(path), cfg);
}

// Since each text must survive a save, the rows also fix the order: addresses, then bind, hosts,
// origins and key, then carried members. That is why the empty api_bind stands after the hosts in
// its row: there it is a carried member, not a setting. The key in AllFour is an escape in the
// file and two UTF-8 bytes in memory.
INSTANTIATE_TEST_SUITE_P(
    Files, ApiSettingsTest,
    ::testing::Values(
        ApiSettingsCase{"AbsentStaysAbsent",
                        "{\n  \"num_decks\": 2,\n  \"deck_ips\": [\n    \"192.168.1.5\",\n    \"192.168.1.6\"\n  ]\n}",
                        std::nullopt,
                        std::nullopt,
                        std::nullopt,
                        std::nullopt,
                        {}},
        ApiSettingsCase{"AllFour",
                        "{\n  \"num_decks\": 1,\n  \"deck_ips\": [\n    \"10.0.0.1\"\n  ],\n"
                        "  \"api_bind\": \"127.0.0.1\",\n"
                        "  \"api_allowed_hosts\": [\n    \"studio-pc.lan\",\n    \"playout\"\n  ],\n"
                        "  \"api_allowed_origins\": [\n    \"http://dashboard.local:8080\"\n  ],\n"
                        "  \"api_key\": \"s3cret k\\u00e9y\"\n}",
                        "127.0.0.1",
                        ips({"studio-pc.lan", "playout"}),
                        ips({"http://dashboard.local:8080"}),
                        "s3cret k\xc3\xa9y",
                        {}},
        ApiSettingsCase{"OneSetBesideUnknownMembers",
                        "{\n  \"num_decks\": 1,\n  \"deck_ips\": [\n    \"10.0.0.1\"\n  ],\n"
                        "  \"api_key\": \"k\",\n  \"theme\": \"dark\"\n}",
                        std::nullopt,
                        std::nullopt,
                        std::nullopt,
                        "k",
                        {"theme"}},
        // An empty list is a setting; empty text for the address or the key is not (it would
        // mean every interface, or no key) and is carried along.
        ApiSettingsCase{"EmptyListIsPresentEmptyTextsAreNot",
                        "{\n  \"num_decks\": 1,\n  \"deck_ips\": [\n    \"10.0.0.1\"\n  ],\n"
                        "  \"api_allowed_hosts\": [],\n  \"api_bind\": \"\",\n  \"api_key\": \"\"\n}",
                        std::nullopt,
                        std::vector<std::string>{},
                        std::nullopt,
                        std::nullopt,
                        {"api_bind", "api_key"}},
        // A value of the wrong kind is not a setting; it is carried along like an unknown member.
        ApiSettingsCase{"WrongKindsAreCarriedAlong",
                        "{\n  \"num_decks\": 1,\n  \"deck_ips\": [\n    \"10.0.0.1\"\n  ],\n"
                        "  \"api_key\": 1234,\n  \"api_allowed_origins\": \"http://a.example\"\n}",
                        std::nullopt,
                        std::nullopt,
                        std::nullopt,
                        std::nullopt,
                        {"api_key", "api_allowed_origins"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A member of the wrong kind is a fault the operator is told of; the rest of the file is used.
struct WrongKindCase {
    const char* name;
    const char* member; // written after the good members below
    // Fault names in the order they are reported. An address is named with its position counted
    // from 1, so a bad second entry is "deck_ips 2".
    std::vector<std::string> faults;
    // True only for faults in the key or the bind address, the two that make the API fall back to
    // its restricted state.
    bool api_unreadable;
};

// gtest finds this by argument-dependent lookup, so it has to stand in the same namespace as the
// struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const WrongKindCase& c, std::ostream* os)
{
    *os << c.name;
}

class WrongKindTest : public ::testing::TestWithParam<WrongKindCase> { };

TEST_P(WrongKindTest, IsAFaultAndTheRestOfTheFileIsUsed)
{
    const WrongKindCase& c = GetParam();
    // The row's member comes last, just before the closing brace. AddressNotText thereby writes
    // deck_ips a second time, and its expected fault shows that the later list is the one used.
    const Config cfg = parse_config(std::string(R"({"deck_ips": ["10.0.0.9", "10.0.0.8", "10.0.0.7"], )")
                                    + R"("api_allowed_hosts": ["studio"], )" + c.member + "}");
    std::vector<std::string> names;
    for (const ConfigFault& fault : cfg.faults)
        names.push_back(fault.name);
    EXPECT_EQ(names, c.faults);
    EXPECT_EQ(api_settings_unreadable(cfg), c.api_unreadable);
    // Only the first address is compared, because the length of the list varies with the count: 3
    // where the row gives it, the default 2 where "4" is text.
    EXPECT_EQ(cfg.deck_ips.front(), "10.0.0.9");
    EXPECT_EQ(cfg.api_allowed_hosts, ips({"studio"}));
    // The text for the operator must be empty exactly when there is no fault, which the last row
    // checks.
    EXPECT_EQ(faults_text(cfg).empty(), c.faults.empty());
}

// Empty text and null are faults for the key just as a number is: a key that is there but unusable
// must not pass for no key at all. A wrong api_allowed_origins is reported but leaves the API
// settings readable. GoodKeyAndCount is the control row, with no fault expected.
INSTANTIATE_TEST_SUITE_P(
    Members, WrongKindTest,
    ::testing::Values(
        WrongKindCase{"KeyNumber", R"("api_key": 12345)", {"api_key"}, true},
        WrongKindCase{"KeyTrue", R"("api_key": true)", {"api_key"}, true},
        WrongKindCase{"KeyList", R"("api_key": ["secret"])", {"api_key"}, true},
        WrongKindCase{"KeyObject", R"("api_key": {})", {"api_key"}, true},
        WrongKindCase{"KeyEmpty", R"("api_key": "")", {"api_key"}, true},
        WrongKindCase{"KeyNull", R"("api_key": null)", {"api_key"}, true},
        WrongKindCase{"BindList", R"("api_bind": ["127.0.0.1"])", {"api_bind"}, true},
        WrongKindCase{"BindNumber", R"("api_bind": 127)", {"api_bind"}, true},
        WrongKindCase{"BindEmpty", R"("api_bind": "")", {"api_bind"}, true},
        WrongKindCase{"CountText", R"("num_decks": "4")", {"num_decks"}, false},
        WrongKindCase{"CountFraction", R"("num_decks": 3.5)", {"num_decks"}, false},
        WrongKindCase{"AddressNotText", R"("num_decks": 3, "deck_ips": ["10.0.0.9", 7])", {"deck_ips 2"}, false},
        WrongKindCase{"OriginsText", R"("api_allowed_origins": "http://a.example")", {"api_allowed_origins"}, false},
        WrongKindCase{"UpdateUrlNumber", R"("update_url": 5)", {"update_url"}, false},
        WrongKindCase{"FollowsList", R"("follows": [[2, 1]])", {"follows"}, false},
        WrongKindCase{"ShareNotAnAddress", R"("deck_share": {"1": 9993})", {"deck_share"}, false},
        WrongKindCase{"ShareNotADeck", R"("deck_share": {"first": "0.0.0.0:9993"})", {"deck_share"}, false},
        WrongKindCase{"ShareClientsText", R"("share_allowed_clients": "10.0.0.5")", {"share_allowed_clients"},
                      false},
        WrongKindCase{"ShareFormatText", R"("share_allow_format": "yes")", {"share_allow_format"}, false},
        WrongKindCase{"GoodKeyAndCount", R"("num_decks": 3, "api_key": "k")", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigFile, FaultsAreLoggedInOneEntryAndTheApiIsKeptToThisComputer)
{
    TempHome home;
    const auto path = home.path() / ".spoolwise_config.json";
    write_file(path,
               R"({"num_decks": "4", "deck_ips": ["10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"], "api_key": 12345})");
    ::chmod(path.c_str(), 0600);
    const ConfigLoad load = load_config_keeping_broken(path);
    // Faults in single members are not a problem with the file as a whole, so it stays in place
    // and is not set aside.
    EXPECT_EQ(load.problem, "");
    EXPECT_EQ(load.config.num_decks, 2);
    // The text "4" does not count as a number, so the count falls back to 2 and the four addresses
    // are cut to the first two.
    EXPECT_EQ(load.config.deck_ips, ips({"10.0.0.1", "10.0.0.2"}));
    EXPECT_TRUE(std::filesystem::exists(path));
    const std::vector<std::string> logged = log_messages(home.log_text(), "load_config");
    // One entry holds both faults. The mode was set to 0600 beforehand because a key readable by
    // others adds an entry of its own, which would make this two.
    ASSERT_EQ(logged.size(), 1u) << home.log_text();
    EXPECT_EQ(logged[0],
              path.string()
                  + ": num_decks is text, not a whole number; api_key is a whole number, not text; the rest of "
                    "the file is used; the HTTP API listens on 127.0.0.1 only and refuses every action");
    // The key's value never reaches the log.
    EXPECT_EQ(home.log_text().find("12345"), std::string::npos);

    // Setting a key since makes the API settings readable again.
    Config fixed = load.config;
    // The copy still lists the api_key fault; only the key itself is new. So
    // api_settings_unreadable cannot go by the list of faults alone.
    fixed.api_key = "new";
    EXPECT_FALSE(api_settings_unreadable(fixed));
}

TEST(ConfigFile, AHandWrittenFileWithAKeyThatOthersMayReadIsMadeOwnerOnlyAtLoad)
{
    TempHome home;
    const auto path = home.path() / ".spoolwise_config.json";
    const auto mode_of = [&] {
        // The word struct is needed because stat is also the name of the function. Zeroing it
        // means a failed call gives mode 0, which matches neither expected value.
        struct stat st { };
        ::stat(path.c_str(), &st);
        // Drops the file type bits and keeps the permissions.
        return st.st_mode & 0777;
    };
    // One key is usable text, the other a number that is refused as a setting. Both must be
    // protected, since the file holds what the operator wrote as a key either way.
    for (const char* key : {R"("s3cret")", "12345"}) {
        // The mode is set again after each write, because the first pass leaves the file at 0600
        // and the second would otherwise have nothing to tighten.
        write_file(path, std::string(R"({"num_decks": 1, "api_key": )") + key + "}");
        ::chmod(path.c_str(), 0644);
        load_config_keeping_broken(path);
        EXPECT_EQ(mode_of(), 0600u) << key;
    }
    // Whole entries are matched and counted, one per load, instead of taking the size of the list:
    // the pass with the number also logs the key as a fault.
    const std::vector<std::string> logged = log_messages(home.log_text(), "load_config");
    EXPECT_EQ(
        std::count(logged.begin(), logged.end(),
                   path.string() + ": holds the API key and was readable by others; made readable by its owner only"),
        2)
        << home.log_text();

    // Without a key the file is left as it is.
    write_file(path, R"({"num_decks": 1})");
    ::chmod(path.c_str(), 0644);
    load_config_keeping_broken(path);
    EXPECT_EQ(mode_of(), 0644u);
}

// The update check's address: read when present, written back only when it was there.
struct UpdateUrlCase {
    const char* name;
    const char* file;
    // nullopt both for a missing member and for one of the wrong kind. The saved file tells them
    // apart, since false has to be written back.
    std::optional<std::string> url;
};

void PrintTo(const UpdateUrlCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateUrlTest : public ::testing::TestWithParam<UpdateUrlCase> { };

TEST_P(UpdateUrlTest, IsReadAndTheFileSurvivesASaveUnchanged)
{
    TempHome home;
    auto path = home.path() / "cfg.json";
    write_file(path, GetParam().file);
    const Config cfg = load_config_from(path);
    EXPECT_EQ(cfg.update_url, GetParam().url);
    save_config_to(cfg, path);
    EXPECT_EQ(read_file(path), GetParam().file);
}

// The address comes back with its final slash, and is written after the API settings.
INSTANTIATE_TEST_SUITE_P(
    Files, UpdateUrlTest,
    ::testing::Values(
        UpdateUrlCase{"Absent", "{\n  \"num_decks\": 1,\n  \"deck_ips\": [\n    \"10.0.0.1\"\n  ]\n}", std::nullopt},
        UpdateUrlCase{"Present",
                      "{\n  \"num_decks\": 1,\n  \"deck_ips\": [\n    \"10.0.0.1\"\n  ],\n"
                      "  \"api_key\": \"k\",\n  \"update_url\": \"https://mirror.studio.lan/spoolwise/\"\n}",
                      "https://mirror.studio.lan/spoolwise/"},
        // Not a text: not an address, carried along like an unknown member.
        UpdateUrlCase{"NotAText",
                      "{\n  \"num_decks\": 1,\n  \"deck_ips\": [\n    \"10.0.0.1\"\n  ],\n"
                      "  \"update_url\": false\n}",
                      std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigFile, ApiSettingsAreWrittenInTheirOwnOrderAfterTheAddresses)
{
    Config cfg = default_config();
    // The value is raw JSON text, so it comes out as 2 without quotes. It is added first here and
    // must still be written last.
    cfg.extra.push_back({"zoom", "2"});
    // Set before the origins but written after them: the order of the output does not depend on
    // the order of assignment.
    cfg.api_key = "k";
    cfg.api_allowed_origins = ips({"http://a.example"});
    EXPECT_EQ(serialize_config(cfg),
              "{\n  \"num_decks\": 2,\n  \"deck_ips\": [\n    \"192.168.1.5\",\n    \"192.168.1.6\"\n  ],\n"
              "  \"api_allowed_origins\": [\n    \"http://a.example\"\n  ],\n  \"api_key\": \"k\",\n  \"zoom\": 2\n}");
}

// Which deck follows which: written after the other settings, and only when a deck follows.
TEST(ConfigFile, LinksAreWrittenAfterTheOtherSettingsInDeckOrder)
{
    Config cfg = default_config();
    cfg.num_decks = 12;
    // One address for each of the 12 decks; with fewer or more, reading the text back would fill
    // or cut the list and the final comparison would fail.
    cfg.deck_ips = ips({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"});
    cfg.update_url = "https://u.example/";
    cfg.extra.push_back({"zoom", "2"});
    // Each pair is follower, then leader. Decks 3, 10 and 12 tell number order from text order,
    // which would put "10" and "12" ahead of "3".
    cfg.follows = {{10, 1}, {3, 1}, {12, 11}};
    const std::string text = serialize_config(cfg);
    EXPECT_NE(text.find("  \"update_url\": \"https://u.example/\",\n"
                        "  \"follows\": {\n    \"3\": 1,\n    \"10\": 1,\n    \"12\": 11\n  },\n"
                        "  \"zoom\": 2\n}"),
              std::string::npos)
        << text;
    EXPECT_EQ(parse_config(text), cfg);
}

// Sharing is absent from every file that does not set it, and comes back as it was written.
TEST(ConfigFile, SharingIsWrittenOnlyWhenSetAndReadBack)
{
    Config cfg = default_config();
    // The word is part of all three sharing members, so one search shows that none of them is
    // written by default.
    EXPECT_EQ(serialize_config(cfg).find("share"), std::string::npos);
    // Given as deck 2 before deck 1, and expected in the text in deck order.
    cfg.deck_share = {{2, "127.0.0.1:9994"}, {1, "0.0.0.0:9993"}};
    cfg.share_allowed_clients = ips({"10.0.0.5"});
    // The default config writes nothing for this member, while false must appear in the text and
    // not be dropped as if unset.
    cfg.share_allow_format = false;
    const std::string text = serialize_config(cfg);
    EXPECT_NE(text.find("  \"deck_share\": {\n    \"1\": \"0.0.0.0:9993\",\n    \"2\": \"127.0.0.1:9994\"\n  },\n"
                        "  \"share_allowed_clients\": [\n    \"10.0.0.5\"\n  ],\n  \"share_allow_format\": false\n}"),
              std::string::npos)
        << text;
    EXPECT_EQ(parse_config(text), cfg);
    // A file holding a wrong value keeps it for the operator to mend, and shares nothing.
    const Config wrong = parse_config(R"({"deck_share": {"1": 9993}})");
    EXPECT_TRUE(wrong.deck_share.empty());
    // The number is kept as it stood in the file, though no sharing was taken from it.
    EXPECT_NE(serialize_config(wrong).find(R"("1": 9993)"), std::string::npos);
}

struct FollowsCase {
    const char* name;
    const char* file;
    // Follower to leader, holding just the links that are accepted.
    std::map<int, int> follows;
};

void PrintTo(const FollowsCase& c, std::ostream* os)
{
    *os << c.name;
}

class FollowsTest : public ::testing::TestWithParam<FollowsCase> { };

// Unlike a bad api_key, a bad follows member is not kept among the extra ones, so saving drops the
// links that were refused.
TEST_P(FollowsTest, KeepsTheLinksThatCanStandAndNeverCarriesTheMemberAlong)
{
    const Config cfg = parse_config(GetParam().file);
    EXPECT_EQ(cfg.follows, GetParam().follows);
    for (const ConfigExtra& member : cfg.extra)
        EXPECT_NE(member.name, "follows");
    // Saved, the member is there only when a link is.
    const std::string saved = serialize_config(cfg);
    EXPECT_EQ(saved.find("follows") != std::string::npos, !GetParam().follows.empty()) << saved;
    // A member of the wrong kind is not written back, so its fault goes with the save.
    Config without_faults = cfg;
    without_faults.faults.clear();
    EXPECT_EQ(parse_config(saved), without_faults);
}

// Links are judged by follower number, not file order, and only once the count is known: "4": 3
// stands because num_decks is 4, though it comes later. With 3 to 2 and 2 to 1, deck 2 goes first
// and is kept; deck 3 is then refused, as its leader already follows. With 2 to 3 and 3 to 1, deck
// 3 is a leader by the time its own link is looked at. Self-links, decks out of range, and numbers
// written as " 4", "+4", "04" or 1.0 are refused.
INSTANTIATE_TEST_SUITE_P(
    Files, FollowsTest,
    ::testing::Values(
        FollowsCase{"TwoFollowOne", R"({"num_decks": 3, "follows": {"2": 1, "3": 1}})", {{2, 1}, {3, 1}}},
        FollowsCase{"CountAfterTheLinks", R"({"follows": {"4": 3}, "num_decks": 4})", {{4, 3}}},
        FollowsCase{
            "NotNumbers",
            R"({"num_decks": 4, "follows": {"2": "1", "x": 1, "3": 1.0, "4": null, " 4": 1, "+4": 1, "04": 1, "1": 18446744073709551615}})",
            {}},
        FollowsCase{
            "OutsideTheDecks",
            R"({"num_decks": 3, "follows": {"0": 1, "-1": 2, "1": 4, "2": 0, "3": -1, "4": 1, "99999999999": 1}})",
            {}},
        FollowsCase{"OneGoodAmongBad", R"({"num_decks": 3, "follows": {"1": 1, "2": 9, "3": 2}})", {{3, 2}}},
        FollowsCase{"AChainKeepsTheFirstInDeckOrder", R"({"num_decks": 3, "follows": {"3": 2, "2": 1}})", {{2, 1}}},
        FollowsCase{"ALeaderCannotFollow", R"({"num_decks": 3, "follows": {"2": 3, "3": 1}})", {{2, 3}}},
        FollowsCase{"FewerDecksThanLinks", R"({"num_decks": 2, "follows": {"2": 1, "3": 1}})", {{2, 1}}},
        FollowsCase{"NotAnObject", R"({"num_decks": 3, "follows": [[2, 1]]})", {}},
        FollowsCase{"AText", R"({"num_decks": 3, "follows": "2:1"})", {}},
        FollowsCase{"LegacyAddresses", R"({"deck1_ip": "10.1.1.1", "follows": {"2": 1}})", {{2, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigFile, AFileWithTheKeyIsReadableByItsOwnerOnly)
{
    TempHome home;
    auto path = home.path() / "cfg.json";
    const auto mode_of = [&] {
        struct stat st { };
        ::stat(path.c_str(), &st);
        return st.st_mode & 0777;
    };
    // Fixes the umask so that a plain new file gets 0666 less 022, which is 0644, whatever the
    // test was started with. It belongs to the whole process, so it is put back at the end.
    const mode_t umask_was = ::umask(022);
    save_config_to(default_config(), path);
    EXPECT_EQ(mode_of(), 0644u);
    Config keyed = default_config();
    keyed.api_key = "s3cret";
    save_config_to(keyed, path);
    // This save goes over a file that is already 0644, so the old mode must not be carried over
    // once there is a key.
    EXPECT_EQ(mode_of(), 0600u);
    ::umask(umask_was);
}

TEST(ConfigFile, LoadingLeavesABrokenFileAlone)
{
    TempHome home;
    auto path = home.path() / "cfg.json";
    write_file(path, "not json");
    // This loader gives defaults for bad text but leaves the file in place; moving it aside is
    // left to load_config_keeping_broken.
    load_config_from(path);
    EXPECT_EQ(read_file(path), "not json");
}

TEST(ConfigFile, SaveReplacesTheWholeFileAndLeavesNoTemporary)
{
    TempHome home;
    auto path = home.path() / "cfg.json";
    // Much longer than the default config, so writing over the start without replacing the rest
    // would leave a tail of x.
    write_file(path, std::string(5000, 'x'));
    save_config_to(default_config(), path);
    EXPECT_EQ(read_file(path), serialize_config(default_config()));
    // The empty braces stand for the end iterator. One entry means cfg.json alone; a temporary
    // left behind would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), {}), 1);
}

// --- A file that cannot be read is kept, not overwritten -------------------------------

struct BrokenCase {
    const char* name;
    // A function and not a text, because one row has to make a directory at the path.
    std::function<void(const std::filesystem::path&)> make;
    // Must equal the reported problem exactly, and must also appear within the log entry.
    const char* problem;
};

void PrintTo(const BrokenCase& c, std::ostream* os)
{
    *os << c.name;
}

class BrokenConfigTest : public ::testing::TestWithParam<BrokenCase> { };

// Follows a broken file through the load that sets it aside and then through the next save, which
// must not disturb the kept copy.
TEST_P(BrokenConfigTest, IsKeptAsideLoggedAndGivesTheDefaults)
{
    TempHome home;
    const auto path = home.path() / ".spoolwise_config.json";
    GetParam().make(path);
    const bool was_directory = std::filesystem::is_directory(path);
    // Read before the load, which moves the file away. A directory has no text to compare.
    const std::string content = was_directory ? "" : read_file(path);

    const ConfigLoad load = load_config_keeping_broken(path);
    EXPECT_EQ(load.config, default_config());
    EXPECT_EQ(load.problem, GetParam().problem);
    EXPECT_EQ(load.kept_as, home.path() / ".spoolwise_config.json.broken");
    // The file is renamed and not copied, so the old path is free for the next save.
    EXPECT_FALSE(std::filesystem::exists(path));
    if (!was_directory) {
        EXPECT_EQ(read_file(load.kept_as), content);
    }
    const std::vector<std::string> logged = log_messages(home.log_text(), "load_config");
    // ASSERT, not EXPECT, because the next checks index logged[0], which must not be reached with
    // an empty list.
    ASSERT_EQ(logged.size(), 1u) << home.log_text();
    EXPECT_NE(logged[0].find(GetParam().problem), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("kept as " + load.kept_as.string()), std::string::npos) << logged[0];

    // The next save writes a new file beside the kept one.
    save_config_to(load.config, path);
    EXPECT_EQ(load_config_from(path), default_config());
    EXPECT_TRUE(std::filesystem::exists(load.kept_as));
}

// An empty file counts as broken, unlike a missing one, which gives the defaults quietly. A
// directory can be opened for neither kind of parsing, so it yields the system's own error text.
INSTANTIATE_TEST_SUITE_P(
    Files, BrokenConfigTest,
    ::testing::Values(BrokenCase{"NotJson", [](const auto& p) { write_file(p, "{num_decks: 3"); }, "not valid JSON"},
                      BrokenCase{"CutShortByACrash",
                                 [](const auto& p) { write_file(p, "{\n  \"num_decks\": 4,\n  \"deck"); },
                                 "not valid JSON"},
                      BrokenCase{"Empty", [](const auto& p) { write_file(p, ""); }, "not valid JSON"},
                      BrokenCase{"NotAnObject", [](const auto& p) { write_file(p, "[1, 2, 3]"); }, "not a JSON object"},
                      BrokenCase{"Unreadable", [](const auto& p) { std::filesystem::create_directory(p); },
                                 "cannot be read: Is a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigFile, AnEarlierBrokenFileIsNeverReplaced)
{
    TempHome home;
    const auto path = home.path() / "cfg.json";
    std::vector<std::filesystem::path> kept;
    // None of the three texts is JSON, so each load moves its file aside and frees the path for
    // the next.
    for (const char* text : {"first", "second", "third"}) {
        write_file(path, text);
        kept.push_back(load_config_keeping_broken(path).kept_as);
    }
    EXPECT_EQ(kept[0], home.path() / "cfg.json.broken");
    // The others carry the time they were found, and a count within the same second.
    const std::regex stamped(R"(cfg\.json\.broken-\d{8}-\d{6}(-\d+)?)");
    for (size_t i = 0; i < kept.size(); ++i) {
        // Contents are checked against the order of loading, so a later file that took an earlier
        // one's place would show. The extra parentheses keep the commas of the list from splitting
        // the macro's arguments.
        EXPECT_EQ(read_file(kept[i]), (std::vector<std::string>{"first", "second", "third"}[i]));
        if (i > 0) {
            EXPECT_TRUE(std::regex_match(kept[i].filename().string(), stamped)) << kept[i];
        }
    }
    // The second and third are likely to fall within the same second, where the time alone would
    // give them one name.
    EXPECT_NE(kept[1], kept[2]);
}

TEST(ConfigFile, AMissingOrGoodFileIsLeftWhereItIsWithoutAWord)
{
    TempHome home;
    const auto path = home.path() / "cfg.json";
    const ConfigLoad missing = load_config_keeping_broken(path);
    EXPECT_EQ(missing.config, default_config());
    EXPECT_EQ(missing.problem, "");
    // Loading a missing file must not create it with the defaults.
    EXPECT_FALSE(std::filesystem::exists(path));

    write_file(path, R"({"num_decks": 1, "deck_ips": ["10.0.0.1"]})");
    const ConfigLoad good = load_config_keeping_broken(path);
    EXPECT_EQ(good.config.deck_ips, ips({"10.0.0.1"}));
    EXPECT_EQ(good.problem, "");
    EXPECT_EQ(good.kept_as, std::filesystem::path());
    EXPECT_TRUE(std::filesystem::exists(path));
    // No .broken copy stands beside the good file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), {}), 1);
    // Checked after both loads: not even an empty log file may have been made by either of them.
    EXPECT_FALSE(std::filesystem::exists(home.log_path()));
}

} // namespace

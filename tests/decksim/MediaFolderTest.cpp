/*
 * Fills slot folders under a temporary root, through add_clip or by writing files directly, and
 * checks what scan and read_manifest make of them. A scan joins the files on disk with the
 * manifest's durations and gives a file without an entry the duration its caller passes. Each test
 * has its own root, so their order does not matter.
 */
#include "MediaFolder.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

using decksim::MediaFolder;

namespace {

void touch(const std::filesystem::path& p)
{
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // scan.
    std::ofstream(p) << "x";
}

} // namespace

TEST(MediaFolder, MissingFolderIsAnEmptySlot)
{
    TempHome root;
    const MediaFolder folder(root.path(), 3);
    EXPECT_FALSE(folder.mounted());
    // No value means no folder, which differs from a list with no clips.
    EXPECT_FALSE(folder.scan(Timecode(250)).has_value());
}

TEST(MediaFolder, ListsVisibleRegularFilesByNameWithManifestDurations)
{
    TempHome root;
    const MediaFolder folder(root.path(), 1);
    // Added in reverse order, so the sorted result cannot come from the order of adding.
    folder.add_clip("b clip.mov", Timecode::hmsf(0, 0, 3, 0));
    folder.add_clip("a clip.mov", Timecode::hmsf(0, 1, 0, 5));
    touch(folder.path() / "c without entry.mov");
    touch(folder.path() / ".hidden.mov");
    std::filesystem::create_directories(folder.path() / "subfolder");

    const auto clips = folder.scan(Timecode::hmsf(0, 0, 10, 0));
    ASSERT_TRUE(clips.has_value());
    ASSERT_EQ(clips->size(), 3u);
    EXPECT_EQ((*clips)[0].name, "a clip.mov");
    EXPECT_EQ((*clips)[0].duration, Timecode::hmsf(0, 1, 0, 5));
    EXPECT_EQ((*clips)[1].name, "b clip.mov");
    EXPECT_EQ((*clips)[1].duration, Timecode::hmsf(0, 0, 3, 0));
    EXPECT_EQ((*clips)[2].name, "c without entry.mov");
    EXPECT_EQ((*clips)[2].duration, Timecode::hmsf(0, 0, 10, 0));
}

TEST(MediaFolder, ManifestSkipsBadLinesAndAcceptsCrLf)
{
    TempHome root;
    const MediaFolder folder(root.path(), 1);
    std::filesystem::create_directories(folder.path());
    std::ofstream(folder.path() / MediaFolder::kManifestName) << "good.mov\t00:00:05:00\r\n"
                                                              << "no tab here 00:00:01:00\n"
                                                              << "bad.mov\t00:00:05:99\n";
    // Of the three lines one has no tab to end the name and one has frame 99, beyond the 0 to 24
    // of a second.
    const auto m = folder.read_manifest();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m.at("good.mov"), Timecode::hmsf(0, 0, 5, 0));
}

TEST(MediaFolder, AddClipRefusesNamesThatCannotBeListed)
{
    TempHome root;
    const MediaFolder folder(root.path(), 1);
    EXPECT_THROW(folder.add_clip(".hidden", Timecode(25)), std::invalid_argument);
    EXPECT_THROW(folder.add_clip("a/b.mov", Timecode(25)), std::invalid_argument);
    // A tab would end the name early in the manifest line.
    EXPECT_THROW(folder.add_clip("tab\there.mov", Timecode(25)), std::invalid_argument);
}

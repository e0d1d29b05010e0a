#include "ui/shell/WindowFit.h"

#include <gtest/gtest.h>

namespace {

struct FitCase {
    const char* name;
    QRect available;
    QSize wanted;
    QPoint at;
    QMargins frame;
    QSize size;
    QPoint pos;
};

class WindowFitTest : public ::testing::TestWithParam<FitCase> { };

TEST_P(WindowFitTest, KeepsTheWholeFrameOnTheScreen)
{
    const FitCase& c = GetParam();
    const WindowFit fit = WindowFit::fit(c.wanted, c.at, c.frame, c.available);
    EXPECT_EQ(fit.size, c.size);
    EXPECT_EQ(fit.frame_pos, c.pos);
    const QRect outer(fit.frame_pos, fit.size.grownBy(c.frame));
    EXPECT_TRUE(c.available.contains(outer))
        << outer.x() << "," << outer.y() << " " << outer.width() << "×" << outer.height();
}

const QRect FULL_HD(0, 0, 1920, 1080);
const QRect LAPTOP(0, 0, 1366, 768);

// The widths are the main window's for 1, 2, 4 and 8 decks; the window was left at x=570.
INSTANTIATE_TEST_SUITE_P(
    Screens, WindowFitTest,
    ::testing::Values(
        FitCase{"FullHdOneDeckStays", FULL_HD, {560, 800}, {570, 40}, {}, {560, 800}, {570, 40}},
        FitCase{"FullHdTwoDecksStay", FULL_HD, {960, 800}, {570, 40}, {}, {960, 800}, {570, 40}},
        FitCase{"FullHdFourDecksMoveLeft", FULL_HD, {1920, 800}, {570, 40}, {}, {1920, 800}, {0, 40}},
        FitCase{"FullHdEightDecksMoveLeft", FULL_HD, {1920, 800}, {570, 40}, {}, {1920, 800}, {0, 40}},
        FitCase{"LaptopOneDeckLosesHeight", LAPTOP, {560, 800}, {570, 40}, {}, {560, 768}, {570, 0}},
        FitCase{"LaptopTwoDecksMoveLeft", LAPTOP, {960, 800}, {570, 40}, {}, {960, 768}, {406, 0}},
        FitCase{"LaptopFourDecksFillIt", LAPTOP, {1920, 800}, {570, 40}, {}, {1366, 768}, {0, 0}},
        FitCase{"LaptopEightDecksFillIt", LAPTOP, {1920, 800}, {570, 40}, {}, {1366, 768}, {0, 0}},
        // A title bar and borders count, and a panel at the top takes its strip.
        FitCase{"FrameAndPanel", {0, 28, 1920, 1052}, {1920, 800}, {570, 10}, {1, 30, 1, 1}, {1918, 800}, {0, 28}},
        // A second screen to the right, and a window hanging off its bottom right.
        FitCase{"SecondScreen", {1920, 0, 1366, 768}, {560, 800}, {3000, 500}, {}, {560, 768}, {2726, 0}},
        FitCase{"LeftOfTheScreen", FULL_HD, {960, 800}, {-200, -50}, {}, {960, 800}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

/*
 * Checks the start-up splash from its arithmetic to a complete run. The schedule of the bar and
 * the placement on the screen are tested through static functions, without a window or any
 * waiting. The other tests put a splash on a real main window, in a temporary home and an empty
 * working folder, and read back its scene items or single pixels of the grabbed canvas. The image
 * search is told apart by colour, a different one in each place. The working folder and
 * IMAGING_AVAILABLE are shared by the whole process, so the fixture saves and restores both; only
 * the last test waits for the full schedule.
 */
#include "ui/kit/AssetPaths.h"
#include "ui/kit/Capabilities.h"
#include "ui/shell/SplashScreen.h"
#include "QtWaitUntil.h"
#include "TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QLockFile>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// The coordinates expected below are written out for a splash of 780 by 520: the centre line at x
// = 390 is half the width. Another size means working them out again.
constexpr int W = SplashScreen::SPLASH_WIDTH;
constexpr int H = SplashScreen::SPLASH_HEIGHT;

// Written as QColor::name() gives them, in lower case with six digits, because pixel() returns
// such names and they are compared as strings.
const QString RED = QStringLiteral("#ff0000");
const QString BLUE = QStringLiteral("#0000ff");
// The background where no image is shown.
const QString FALLBACK = QStringLiteral("#0d0d0d");

void write_png(const QString& path, const QImage& image)
{
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes
    // on.
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

// PNG keeps colours exactly, so a pixel can be compared without a tolerance. The default size has
// the splash's own proportions, 120 / 80 = 780 / 520 = 1.5.
QImage solid(const QString& colour, int width = 120, int height = 80)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(colour));
    return image;
}

void write_damaged(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A PNG signature with nothing usable after it.
    file.write("\x89PNG\r\n\x1a\nthis is not an image");
}

// grab() paints the widget into an image of its own, so other windows on the screen do not matter.
// The coordinates are pixels of that image and equal the widget's at a device pixel ratio of 1.
QString pixel(QWidget* widget, int x, int y)
{
    return widget->grab().toImage().pixelColor(x, y).name();
}

// Needs the whole text to match and returns null when no item has it, which the tests also use to
// show that a text is gone.
QGraphicsSimpleTextItem* find_text(const SplashScreen& splash, const QString& text)
{
    for (QGraphicsItem* item : splash.canvas_view()->scene()->items()) {
        auto* simple = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(item);
        if (simple && simple->text() == text)
            return simple;
    }
    return nullptr;
}

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// A main window in a temporary home, with the working folder in an empty temporary folder.
class SplashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _old_cwd = QDir::currentPath();
        _cwd = QString::fromStdString((home.path() / "cwd").string());
        // The folder is new and empty, so a splash.png in the folder the tests were started from
        // cannot be picked up.
        ASSERT_TRUE(QDir().mkpath(_cwd));
        ASSERT_TRUE(QDir::setCurrent(_cwd));
        _old_imaging = IMAGING_AVAILABLE;
        root = std::make_unique<QMainWindow>();
    }

    void TearDown() override
    {
        // The window goes first: the callback of a splash still running on it refers to this
        // fixture.
        root.reset();
        IMAGING_AVAILABLE = _old_imaging;
        // The working folder lies inside home, which is destroyed after TearDown, so the process
        // has to leave it here.
        QDir::setCurrent(_old_cwd);
    }

    QString in_cwd() const { return QDir(_cwd).filePath(QStringLiteral("splash.png")); }

    SplashScreen* start()
    {
        // The callback only counts, so a test can tell no hand-over, one, and a wrong second one
        // apart.
        return new SplashScreen(root.get(), [this] { ++done_calls; });
    }

    TempHome home;
    std::unique_ptr<QMainWindow> root;
    int done_calls = 0;

private:
    QString _old_cwd;
    QString _cwd;
    bool _old_imaging = true;
};

// --- The schedule of the bar, without waiting for it ----------------------------------

struct BarAt {
    int elapsed_ms;
    // Right edge of the fill in scene coordinates: 30 is an empty bar and 750 a full one.
    int right;
};

void PrintTo(const BarAt& p, std::ostream* os)
{
    *os << p.elapsed_ms << " ms -> " << p.right;
}

class BarSchedule : public ::testing::TestWithParam<BarAt> { };

TEST_P(BarSchedule, FillEdgeAtElapsedTime)
{
    // At 360 ms ten steps have run, 360 / 40 = 9 and the one at creation. The values sit on both
    // sides of each change: 2519 is still step 63, while 2520 / 40 + 1 = 64 reaches the hold. The
    // bar stays there until one millisecond before SPLASH_DURATION and then jumps to 750; before
    // creation, at -1, it is empty.
    EXPECT_EQ(SplashScreen::bar_right_at(GetParam().elapsed_ms), GetParam().right);
}

// One step at creation and one every 40 ms; 64 steps reach the 0.95 hold at 714.
INSTANTIATE_TEST_SUITE_P(Splash, BarSchedule,
                         ::testing::Values(BarAt{-1, 30}, BarAt{0, 40}, BarAt{39, 40}, BarAt{40, 51}, BarAt{360, 138},
                                           BarAt{1000, 310}, BarAt{1960, 570}, BarAt{2480, 710}, BarAt{2519, 710},
                                           BarAt{2520, 714}, BarAt{2600, 714}, BarAt{SPLASH_DURATION - 1, 714},
                                           BarAt{SPLASH_DURATION, 750}, BarAt{10000, 750}));

TEST(SplashProgress, HoldsAtTheLimitFromStep64)
{
    EXPECT_LT(SplashScreen::progress_after_steps(63), SplashScreen::PROGRESS_LIMIT);
    // Compared exactly: from this step on the progress is the limit itself, not a sum that comes
    // close to it.
    EXPECT_EQ(SplashScreen::progress_after_steps(64), SplashScreen::PROGRESS_LIMIT);
    EXPECT_EQ(SplashScreen::progress_after_steps(500), SplashScreen::PROGRESS_LIMIT);
    // The bar is 720 wide, so the hold at 0.95 lies at 30 + 0.95 * 720 = 714, the value in the
    // schedule above.
    EXPECT_EQ(SplashScreen::bar_fill_right(0.0), 30);
    EXPECT_EQ(SplashScreen::bar_fill_right(1.0), 750);
}

struct Placement {
    QRect screen;
    QPoint expected;
};

void PrintTo(const Placement& p, std::ostream* os)
{
    *os << p.screen.width() << "x" << p.screen.height() << "+" << p.screen.x() << "+" << p.screen.y();
}

class SplashPlacement : public ::testing::TestWithParam<Placement> { };

TEST_P(SplashPlacement, CentredInWholePixels)
{
    // The first screen gives (1920 - 780) / 2 = 570 and (1080 - 520) / 2 = 280. The screen's own
    // origin is added, which matters for a second monitor. Halves round down: 501 / 2 gives 250
    // and -79 / 2 gives -40, where plain integer division would give -39.
    EXPECT_EQ(SplashScreen::splash_position(GetParam().screen), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Splash, SplashPlacement,
    ::testing::Values(Placement{QRect(0, 0, 1920, 1080), QPoint(570, 280)},
                      Placement{QRect(0, 0, 1281, 721), QPoint(250, 100)},
                      Placement{QRect(1920, 0, 1280, 1024), QPoint(1920 + 250, 252)},
                      // Smaller than the splash: rounds down like the rest, so it leans up and left.
                      Placement{QRect(0, 0, 701, 501), QPoint(-40, -10)}));

// --- Taking over the window ----------------------------------------------------------

TEST_F(SplashTest, TakesOverTheWindowFramelessFixedAndOnTop)
{
    SplashScreen* splash = start();

    // The test never shows the window itself, so the splash must have done it.
    EXPECT_TRUE(root->isVisible());
    EXPECT_EQ(root->size(), QSize(W, H));
    // Equal minimum and maximum sizes are what keeps the window from being resized.
    EXPECT_EQ(root->minimumSize(), QSize(W, H));
    EXPECT_EQ(root->maximumSize(), QSize(W, H));
    EXPECT_EQ(root->pos(), SplashScreen::splash_position(root->screen()->geometry()));
    EXPECT_TRUE(root->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(root->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(root->palette().color(QPalette::Window).name(), QStringLiteral("#0a0a0a"));

    QGraphicsView* canvas = splash->canvas_view();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->parentWidget(), root.get());
    EXPECT_EQ(canvas->geometry(), QRect(0, 0, W, H));
    EXPECT_TRUE(canvas->isVisible());
    EXPECT_EQ(splash->status_text(), QString::fromUtf8("Loading\u2026"));
    // The first animation step runs at creation.
    EXPECT_EQ(splash->bar_fill_rect(), QRectF(QPointF(30, 509), QPointF(40, 515)));
    EXPECT_EQ(splash->bar_track_rect(), QRectF(QPointF(30, 509), QPointF(750, 515)));
    EXPECT_EQ(done_calls, 0);
}

TEST_F(SplashTest, CanvasStaysAboveWidgetsAddedMeanwhile)
{
    SplashScreen* splash = start();
    // A widget added later is stacked above its older siblings, and this one covers the whole
    // window. The canvas has to be raised again to be on top, hence the wait.
    auto* label = new QLabel(QStringLiteral("main window content"), root.get());
    label->setGeometry(0, 0, W, H);
    label->show();

    ASSERT_TRUE(qt_wait_until(
        [&] {
            // childAt() returns the innermost widget at the point, which can be the view's
            // viewport, so a descendant of the canvas counts too.
            QWidget* top = root->childAt(100, 100);
            return top && (top == splash->canvas_view() || splash->canvas_view()->isAncestorOf(top));
        },
        std::chrono::milliseconds(2000)));
}

TEST_F(SplashTest, StatusTextIsReplacedAndStaysCentred)
{
    SplashScreen* splash = start();
    splash->set_status(QStringLiteral("Connecting to 4 decks"));

    EXPECT_EQ(splash->status_text(), QStringLiteral("Connecting to 4 decks"));
    QGraphicsSimpleTextItem* item = find_text(*splash, QStringLiteral("Connecting to 4 decks"));
    ASSERT_NE(item, nullptr);
    // The new text has another width than the first one, so its position must be worked out again
    // when the text changes.
    EXPECT_NEAR(item->sceneBoundingRect().center().x(), 390.0, 0.01);
    EXPECT_NEAR(item->sceneBoundingRect().center().y(), 492.0, 0.01);
    EXPECT_EQ(find_text(*splash, QString::fromUtf8("Loading\u2026")), nullptr);
}

// --- What is drawn -------------------------------------------------------------------

struct TextPlace {
    const char* text;
    // Where the item's anchor must lie in the scene: its top right corner or its centre, as
    // top_right says.
    QPointF at;
    bool top_right; // otherwise centred
};

void PrintTo(const TextPlace& p, std::ostream* os)
{
    *os << '"' << p.text << '"';
}

class FallbackText : public SplashTest, public ::testing::WithParamInterface<TextPlace> { };

TEST_P(FallbackText, IsAnchoredWhereTheLayoutPutsIt)
{
    IMAGING_AVAILABLE = false;
    SplashScreen* splash = start();
    QGraphicsSimpleTextItem* item = find_text(*splash, QString::fromUtf8(GetParam().text));
    ASSERT_NE(item, nullptr) << GetParam().text;
    const QRectF box = item->sceneBoundingRect();
    // The size of the box depends on the font in use, so only the anchored point is compared and
    // not the other edges.
    const QPointF anchor = GetParam().top_right ? box.topRight() : box.center();
    EXPECT_NEAR(anchor.x(), GetParam().at.x(), 0.01);
    EXPECT_NEAR(anchor.y(), GetParam().at.y(), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Splash, FallbackText,
                         ::testing::Values(TextPlace{"Spoolwise", QPointF(390, 197.6), false},
                                           TextPlace{"Professional HyperDeck Controller", QPointF(390, 291.2), false},
                                           TextPlace{"v2.0", QPointF(768, 18), true},
                                           TextPlace{"Made for playout operators", QPointF(768, 36), true},
                                           TextPlace{"Loading\u2026", QPointF(390, 492), false}));

TEST_F(SplashTest, FallbackPaintsItsBackgroundAndTheBar)
{
    IMAGING_AVAILABLE = false;
    SplashScreen* splash = start();
    QGraphicsView* canvas = splash->canvas_view();

    EXPECT_TRUE(splash->photo().isNull());
    EXPECT_EQ(pixel(canvas, 5, 100), FALLBACK);
    // The first step has filled the bar from 30 to 40, so x = 33 shows the fill and x = 700 the
    // bare track; y = 511 lies inside the bar, which runs from 509 to 515.
    EXPECT_EQ(pixel(canvas, 33, 511), QStringLiteral("#00cc66"));
    EXPECT_EQ(pixel(canvas, 700, 511), QStringLiteral("#222222"));
    // The track is 6 pixels high; just above and below it is background.
    EXPECT_EQ(pixel(canvas, 700, 507), FALLBACK);
    EXPECT_EQ(pixel(canvas, 700, 516), FALLBACK);
}

TEST_F(SplashTest, WithImagingOffNoFileIsLookedAt)
{
    // A damaged file would be logged and a good one shown, had either been looked at.
    write_damaged(in_cwd());
    IMAGING_AVAILABLE = false;
    SplashScreen* splash = start();

    EXPECT_TRUE(splash->photo().isNull());
    EXPECT_EQ(pixel(splash->canvas_view(), 5, 100), FALLBACK);
    EXPECT_EQ(home.log_text(), "");
}

TEST_F(SplashTest, WrongAspectImageIsStretchedToTheWindow)
{
    // Left half red, right half blue, four times wider than high.
    QImage image(200, 50, QImage::Format_RGB32);
    image.fill(QColor(RED));
    // The temporary painter ends with this statement, so the image is finished before it is saved.
    QPainter(&image).fillRect(100, 0, 100, 50, QColor(BLUE));
    write_png(in_cwd(), image);

    SplashScreen* splash = start();

    EXPECT_EQ(splash->photo().size(), QSize(W, H));
    QGraphicsView* canvas = splash->canvas_view();
    // Neither letterboxed (top row would be background) nor cropped (the split would move).
    EXPECT_EQ(pixel(canvas, 5, 2), RED);
    EXPECT_EQ(pixel(canvas, 5, 300), RED);
    // The split in the middle of the image must land at 780 / 2 = 390. The points lie 20 pixels to
    // either side, clear of any blending that scaling leaves at the edge.
    EXPECT_EQ(pixel(canvas, 370, 260), RED);
    EXPECT_EQ(pixel(canvas, 410, 260), BLUE);
    EXPECT_EQ(pixel(canvas, 775, 260), BLUE);
}

TEST_F(SplashTest, TextAndBarAreDrawnOverTheImage)
{
    write_png(in_cwd(), solid(RED));
    SplashScreen* splash = start();
    QGraphicsView* canvas = splash->canvas_view();

    EXPECT_EQ(pixel(canvas, 33, 511), QStringLiteral("#00cc66"));
    EXPECT_EQ(pixel(canvas, 700, 511), QStringLiteral("#222222"));
    // Ascending order lists the lowest item first, so a pixmap in first place means that
    // everything else is drawn over it.
    const QList<QGraphicsItem*> bottom_up = canvas->scene()->items(Qt::AscendingOrder);
    ASSERT_FALSE(bottom_up.isEmpty());
    EXPECT_EQ(bottom_up.first()->type(), QGraphicsPixmapItem::Type);
    for (const char* text : {"v2.0", "Made for playout operators", "Loading\u2026"})
        EXPECT_NE(find_text(*splash, QString::fromUtf8(text)), nullptr) << text;
}

// --- Where the image comes from ------------------------------------------------------

enum class Content { None, Damaged, Red, Blue, Folder };

// One row of the search table: what lies in each of the two folders, and the colour and log
// entries that must follow.
struct Search {
    const char* name;
    Content in_cwd;
    Content beside_exe;
    QString shown; // colour at a free spot of the canvas
    int logged; // "Splash image load" entries
};

void PrintTo(const Search& p, std::ostream* os)
{
    *os << p.name;
}

// The folder of the executable is shared by every test process that ctest runs at once,
// so these cases hold a lock on it and leave no file behind. Only good images go there:
// another test's splash may glance at it meanwhile.
class ImageSearch : public SplashTest, public ::testing::WithParamInterface<Search> {
protected:
    void SetUp() override
    {
        SplashTest::SetUp();
        const QString exe_dir = QCoreApplication::applicationDirPath();
        _lock = std::make_unique<QLockFile>(QDir(exe_dir).filePath(QStringLiteral(".splash_tests.lock")));
        _lock->setStaleLockTime(60000);
        // The lock is taken before looking for files. Otherwise an image that another test process
        // put there for its own case would look like one that lies there permanently, and the case
        // would be skipped.
        ASSERT_TRUE(_lock->tryLock(60000)) << "lock beside the test executable";
        const QStringList candidates = asset_candidates(QStringLiteral("splash.png"));
        // The cases rest on this order: the executable's folder is the second of three places, and
        // the third must be empty for the fallback to appear.
        ASSERT_EQ(candidates.size(), 3);
        ASSERT_EQ(candidates[1], beside_exe());
        // The search can only be checked when nothing outside the test provides an image.
        if (QFileInfo::exists(candidates[1]))
            GTEST_SKIP() << "a splash.png already lies beside the test executable";
        if (QFileInfo::exists(candidates[2]))
            GTEST_SKIP() << "an installed splash.png exists at " << candidates[2].toStdString();
        // Set only when every check has passed. TearDown also runs after a skip or a failed check,
        // and must not delete an image that was there before the test.
        _may_remove = true;
    }

    void TearDown() override
    {
        if (_may_remove)
            QFile::remove(beside_exe());
        // Released after the image is removed, so the next process to get the lock finds the
        // folder as it was.
        _lock.reset();
        SplashTest::TearDown();
    }

    static QString beside_exe()
    {
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("splash.png"));
    }

    // Puts the content into the working folder, or beside the executable when cwd is false. A
    // damaged file or a folder is refused there, because other processes read that place.
    void put(Content content, bool cwd)
    {
        const QColor colour = content == Content::Red ? QColor(RED) : QColor(BLUE);
        switch (content) {
        case Content::None:
            return;
        case Content::Damaged:
            ASSERT_TRUE(cwd);
            write_damaged(in_cwd());
            return;
        case Content::Folder:
            ASSERT_TRUE(cwd);
            // The path exists but is a folder, which must be passed over without a log entry.
            ASSERT_TRUE(QDir().mkpath(in_cwd()));
            return;
        case Content::Red:
        case Content::Blue:
            if (cwd) {
                write_png(in_cwd(), solid(colour.name()));
            } else {
                // Written whole under another name and renamed, so no reader sees half a file.
                QSaveFile file(beside_exe());
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                ASSERT_TRUE(solid(colour.name()).save(&file, "PNG"));
                // Only commit() gives the file its final name; without it the data is discarded
                // when the object is destroyed.
                ASSERT_TRUE(file.commit());
            }
            return;
        }
    }

private:
    std::unique_ptr<QLockFile> _lock;
    bool _may_remove = false;
};

TEST_P(ImageSearch, FirstReadableCandidateIsShown)
{
    put(GetParam().in_cwd, true);
    // Where both places hold a good image their colours differ, so the colour on the canvas tells
    // which file was taken.
    put(GetParam().beside_exe, false);

    SplashScreen* splash = start();

    EXPECT_EQ(pixel(splash->canvas_view(), 5, 100), GetParam().shown);
    // The photo must be null exactly when the fallback background is expected.
    EXPECT_EQ(splash->photo().isNull(), GetParam().shown == FALLBACK);
    const std::string log = home.log_text();
    // Counted rather than just found, so a damaged file that is reported twice fails too.
    EXPECT_EQ(count(log, "Splash image load"), GetParam().logged) << log;
    if (GetParam().in_cwd == Content::Damaged) {
        // The entry has to say which file could not be read.
        EXPECT_NE(log.find(in_cwd().toStdString()), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Splash, ImageSearch,
                         ::testing::Values(Search{"WorkingFolderWins", Content::Red, Content::Blue, RED, 0},
                                           Search{"BesideExecutable", Content::None, Content::Blue, BLUE, 0},
                                           Search{"DamagedIsLoggedAndSkipped", Content::Damaged, Content::Blue, BLUE,
                                                  1},
                                           Search{"DamagedOnly", Content::Damaged, Content::None, FALLBACK, 1},
                                           Search{"FolderOfThatNameIsNoImage", Content::Folder, Content::Blue, BLUE, 0},
                                           Search{"NoneAnywhere", Content::None, Content::None, FALLBACK, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The whole run, on the real timers -------------------------------------------------

// Runs once: the splash takes SPLASH_DURATION plus the close delay to hand over.
TEST_F(SplashTest, FullRunFillsTheBarThenHandsTheWindowBack)
{
    // Started before the splash is created, so the time measured up to the hand-over cannot come
    // out shorter than the splash's own.
    QElapsedTimer clock;
    clock.start();
    // Turns null if the splash is deleted, which lets the checks after the hand-over establish
    // that it still exists before they use it.
    QPointer<SplashScreen> splash = start();
    const QPoint place = root->pos();

    // A second window closed early: its splash must never call back. It shares this wait.
    int orphan_calls = 0;
    auto other = std::make_unique<QMainWindow>();
    new SplashScreen(other.get(), [&] { ++orphan_calls; });
    // Lets the second splash get past its first 40 ms step, so its window is closed while the
    // animation is running.
    QTest::qWait(50);
    other.reset();

    // Every position the bar may take: the full bar and the one at each step time. The repeats
    // during the hold collapse in the set.
    std::set<int> schedule{750};
    for (int ms = 0; ms < SPLASH_DURATION; ms += SplashScreen::ANIMATION_STEP)
        schedule.insert(SplashScreen::bar_right_at(ms));

    std::vector<int> seen;
    qint64 done_at = -1;
    const bool done = qt_wait_until(
        [&] {
            // Asked first, so the bar is no longer read once the hand-over has removed the canvas.
            if (done_calls > 0) {
                if (done_at < 0)
                    done_at = clock.elapsed();
                return true;
            }
            const int right = static_cast<int>(splash->bar_fill_rect().right());
            // The poll meets the same position many times; only a change is noted, so seen holds
            // the bar's path and a step backwards would show up in it.
            if (seen.empty() || seen.back() != right)
                seen.push_back(right);
            return false;
        },
        std::chrono::milliseconds(SPLASH_DURATION + 3000));
    ASSERT_TRUE(done);

    // The bar only moved forward, through the animation's positions, then filled. On a
    // loaded machine the steps fall behind, so which positions are seen is not fixed.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    for (int right : seen)
        EXPECT_TRUE(schedule.count(right)) << right;
    // The full bar must have been visible before the hand-over, which CLOSE_DELAY leaves time for.
    EXPECT_EQ(seen.back(), 750);
    // Timers round to whole milliseconds; the hand-over never comes early beyond that.
    EXPECT_GE(done_at, SPLASH_DURATION + SplashScreen::CLOSE_DELAY - 2);

    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->closed());
    EXPECT_EQ(splash->canvas_view(), nullptr);
    EXPECT_TRUE(root->findChildren<QGraphicsView*>().isEmpty());
    EXPECT_FALSE(root->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(root->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(root->minimumSize(), QSize(0, 0));
    // Zero and QWIDGETSIZE_MAX are Qt's defaults, so the main window can be resized freely again.
    EXPECT_EQ(root->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // Changing the window flags hides a window in Qt, so it must have been shown again, at the
    // same size and place.
    EXPECT_TRUE(root->isVisible());
    EXPECT_EQ(root->size(), QSize(W, H));
    EXPECT_EQ(root->pos(), place);

    // A late status message must neither fail nor bring the canvas back.
    splash->set_status(QStringLiteral("too late"));
    EXPECT_EQ(splash->status_text(), QString());
    EXPECT_TRUE(root->findChildren<QGraphicsView*>().isEmpty());

    // Nothing left scheduled calls back a second time.
    QTest::qWait(300);
    EXPECT_EQ(done_calls, 1);
    // The second splash began just after the first, so by now its own hand-over would have been
    // due.
    EXPECT_EQ(orphan_calls, 0);
}

} // namespace

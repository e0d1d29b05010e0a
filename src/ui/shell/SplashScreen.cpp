/*
 * Covers a borrowed window with a picture and a progress bar, then lifts the flags and size limits
 * it set and calls a callback. The constructor prepares the window, takes the first bar step and
 * starts the closing timer; from then on timers drive the sequence. _animate fills the bar up to a
 * waiting point, _finish fills it completely, and _close tears the canvas down. The flags
 * _finished and _closed keep late timers from undoing a later stage. The scene items are raw
 * pointers that live and die with the canvas, so code running after set-up tests the canvas before
 * touching them.
 */
#include "ui/shell/SplashScreen.h"

#include "ui/kit/Style.h"

#include "ui/kit/AssetPaths.h"
#include "ui/kit/Capabilities.h"
#include "core/ErrorLog.h"
#include "ui/kit/UiThread.h"
#include "core/Version.h"

#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <exception>

namespace {

const QColor BACKGROUND(colour::SPLASH_BG);
const QColor FALLBACK_BACKGROUND(colour::SPLASH_FALLBACK);
const QColor GREEN(colour::SPLASH_ACCENT);
const QColor GREY(colour::TEXT_DIM);
const QColor TRACK(colour::SPLASH_TRACK);
const QColor WHITE(colour::TEXT);

const QString CREDIT = QStringLiteral("Made for playout operators");

constexpr int W = SplashScreen::SPLASH_WIDTH;
constexpr int H = SplashScreen::SPLASH_HEIGHT;
// With H = 832 * 0.625 = 520 the bar spans y 509 to 515 and the status text is centred on y 492.
constexpr int BAR_TOP = H - 11;
constexpr int BAR_BOTTOM = H - 5;
constexpr int STATUS_Y = H - 28;
constexpr int TEXT_RIGHT = W - 12;

QFont arial(int size, bool bold = false)
{
    return ui_font(size, bold);
}

// Text items are placed by a reference point of their box, the way the artwork was laid out.
void place_centred(QGraphicsSimpleTextItem* item, QPointF at)
{
    // The box is measured at this moment, so a text that changes later has to be placed again, as
    // set_status does.
    const QRectF box = item->boundingRect();
    item->setPos(at.x() - box.width() / 2, at.y() - box.height() / 2);
}

// Keeps the right edge fixed, so a longer text grows to the left; at.y() is the top of the box.
void place_top_right(QGraphicsSimpleTextItem* item, QPointF at)
{
    item->setPos(at.x() - item->boundingRect().width(), at.y());
}

QGraphicsSimpleTextItem* add_text(QGraphicsScene* scene, const QString& text, const QFont& font, const QColor& colour)
{
    // A simple text item never interprets markup, so outside text shows as typed.
    auto* item = scene->addSimpleText(text, font);
    item->setBrush(colour);
    return item;
}

// Halves and rounds down. Plain division rounds towards zero, which would shift the result on
// screens smaller than the splash: -3 / 2 is -1, while this gives -((1 + 3) / 2) = -2.
int floor_half(int value)
{
    return value >= 0 ? value / 2 : -((1 - value) / 2);
}

} // namespace

// The order matters: _animate sets the bar rectangle, which exists only after _take_over_window
// has drawn the scene. Passing this as the timer's context drops the call if the splash is
// destroyed first.
SplashScreen::SplashScreen(QWidget* root, std::function<void()> on_done)
    : QObject(root), root(root), on_done(std::move(on_done))
{
    _take_over_window();
    _animate();
    // Precise: a coarse timer may fire up to 5% early, and the bar would jump before its time.
    QTimer::singleShot(SPLASH_DURATION, Qt::PreciseTimer, this, [this] { _finish(); });
}

SplashScreen::~SplashScreen()
{
    // The event filter goes by itself: Qt drops filters that have been destroyed.
    delete canvas;
}

QPoint SplashScreen::splash_position(const QRect& screen)
{
    // Starting from topLeft keeps the splash on its own monitor: a 1920x1080 screen whose left
    // edge is at x 1920 gives (1920 + 570, 280).
    return screen.topLeft() + QPoint(floor_half(screen.width() - W), floor_half(screen.height() - H));
}

double SplashScreen::next_progress(double progress)
{
    // The cap returns exactly PROGRESS_LIMIT, which is what ends the timer chain in _animate. Step
    // 63 reaches about 0.945 and step 64 is cut from 0.96 to 0.95.
    return std::min(progress + PROGRESS_STEP, PROGRESS_LIMIT);
}

// Adds step by step instead of multiplying, so it collects the same rounding as the live
// animation. Zero or negative steps give 0.
double SplashScreen::progress_after_steps(int steps)
{
    double progress = 0.0;
    for (int i = 0; i < steps; ++i)
        progress = next_progress(progress);
    return progress;
}

int SplashScreen::bar_fill_right(double progress)
{
    // The fraction of a pixel is dropped: the first step gives 720 * 0.015 = 10.8, so the edge
    // lies at 30 + 10 = 40.
    return BAR_LEFT + static_cast<int>((BAR_RIGHT - BAR_LEFT) * progress);
}

// Predicts the edge that the timers would draw. At 100 ms, 100 / 40 + 1 = 3 steps give 0.045, so
// the edge is 30 + 32 = 62.
int SplashScreen::bar_right_at(int elapsed_ms)
{
    if (elapsed_ms < 0)
        return BAR_LEFT;
    if (elapsed_ms >= SPLASH_DURATION)
        return BAR_RIGHT;
    // The first step runs at creation, the others every ANIMATION_STEP.
    return bar_fill_right(progress_after_steps(elapsed_ms / ANIMATION_STEP + 1));
}

void SplashScreen::_take_over_window()
{
    QScreen* screen = root->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without a screen the splash's own size stands in, which puts the window at (0, 0).
    const QRect screen_rect = screen ? screen->geometry() : QRect(0, 0, W, H);

    root->resize(W, H);
    root->move(splash_position(screen_rect));
    // Sets both the minimum and the maximum size; _close has to lift both.
    root->setFixedSize(W, H);
    root->setWindowFlag(Qt::FramelessWindowHint, true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, BACKGROUND);
    root->setPalette(palette);
    root->setWindowFlag(Qt::WindowStaysOnTopHint, true);

    canvas = new QGraphicsView(root);
    canvas->setObjectName(QStringLiteral("splash_canvas"));
    canvas->setFrameShape(QFrame::NoFrame);
    canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    canvas->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    canvas->setBackgroundBrush(BACKGROUND);
    canvas->setFocusPolicy(Qt::NoFocus);
    // The canvas owns the scene and the scene owns its items, so deleting the canvas frees the
    // whole drawing.
    _scene = new QGraphicsScene(0, 0, W, H, canvas);
    canvas->setScene(_scene);
    // The scene is as large as the view, so scene coordinates are window pixels.
    canvas->setSceneRect(0, 0, W, H);
    canvas->setGeometry(0, 0, W, H);
    _draw();
    root->installEventFilter(this);
    canvas->show();
    // Needed even for a window that was already visible, because changing its flags above hides
    // it.
    root->show();
}

// Items added later are painted over earlier ones, so the picture or fallback comes first and the
// green fill follows its track. The fill starts with zero width.
void SplashScreen::_draw()
{
    if (!IMAGING_AVAILABLE || !_draw_image())
        _draw_fallback();

    auto* version = add_text(_scene, QStringLiteral("v") + QString::fromLatin1(APP_VERSION), arial(11), WHITE);
    place_top_right(version, QPointF(TEXT_RIGHT, 18));
    auto* credit = add_text(_scene, CREDIT, arial(9), GREY);
    place_top_right(credit, QPointF(TEXT_RIGHT, 36));

    _loading_id = add_text(_scene, QString::fromUtf8("Loading\u2026"), arial(11), GREY);
    place_centred(_loading_id, QPointF(W / 2.0, STATUS_Y));

    _bar_bg = _scene->addRect(QRectF(QPointF(_bar_x1, BAR_TOP), QPointF(_bar_x2, BAR_BOTTOM)), Qt::NoPen, TRACK);
    _bar_rect = _scene->addRect(QRectF(QPointF(_bar_x1, BAR_TOP), QPointF(_bar_x1, BAR_BOTTOM)), Qt::NoPen, GREEN);
}

// Tries the candidates in order and uses the first that can be both read and scaled. A failure is
// logged and the next file tried; false leaves _photo null and makes _draw use the fallback.
bool SplashScreen::_draw_image()
{
    for (const QString& path : asset_candidates(QString::fromLatin1(SPLASH_IMAGE))) {
        if (!QFileInfo(path).isFile())
            continue;
        QImageReader reader(path);
        const QImage image = reader.read();
        if (image.isNull()) {
            log_error("Splash image load",
                      QStringLiteral("Cannot read %1: %2").arg(path, reader.errorString()).toStdString());
            continue;
        }
        // The window shape is fixed, so the artwork is stretched to it rather than letterboxed.
        const QImage scaled = image.scaled(W, H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPixmap pixmap = scaled.isNull() ? QPixmap() : QPixmap::fromImage(scaled);
        if (pixmap.isNull()) {
            log_error("Splash image load",
                      QStringLiteral("Cannot scale %1 to %2x%3").arg(path).arg(W).arg(H).toStdString());
            continue;
        }
        _photo = pixmap;
        _scene->addPixmap(_photo)->setPos(0, 0);
        return true;
    }
    return false;
}

void SplashScreen::_draw_fallback()
{
    _scene->addRect(QRectF(0, 0, W, H), Qt::NoPen, FALLBACK_BACKGROUND);
    auto* title = add_text(_scene, QStringLiteral("Spoolwise"), arial(56, true), WHITE);
    place_centred(title, QPointF(W / 2.0, H * 0.38));
    auto* subtitle = add_text(_scene, QStringLiteral("Professional HyperDeck Controller"), arial(16), GREEN);
    place_centred(subtitle, QPointF(W / 2.0, H * 0.56));
}

void SplashScreen::set_status(const QString& text)
{
    if (_closed || !canvas || !_loading_id)
        return;
    _loading_id->setText(text);
    // The new text has another width, so it is centred afresh.
    place_centred(_loading_id, QPointF(W / 2.0, STATUS_Y));
}

QGraphicsView* SplashScreen::canvas_view() const
{
    return canvas;
}

QString SplashScreen::status_text() const
{
    // The canvas is a QPointer and turns null if the window deletes it, whereas _loading_id would
    // keep pointing at a freed item.
    return canvas && _loading_id ? _loading_id->text() : QString();
}

QRectF SplashScreen::bar_fill_rect() const
{
    return canvas && _bar_rect ? _bar_rect->rect() : QRectF();
}

QRectF SplashScreen::bar_track_rect() const
{
    return canvas && _bar_bg ? _bar_bg->rect() : QRectF();
}

void SplashScreen::_set_bar_right(int right)
{
    if (canvas && _bar_rect)
        _bar_rect->setRect(QRectF(QPointF(_bar_x1, BAR_TOP), QPointF(right, BAR_BOTTOM)));
}

void SplashScreen::_animate()
{
    // A late step must not pull the bar back from full once the finish has drawn it.
    if (_finished || _closed)
        return;
    // The first step runs inside the constructor, so step 64, the last, is due after 63 * 40 =
    // 2520 ms; the bar then waits for _finish at 2800 ms.
    _progress = next_progress(_progress);
    _set_bar_right(bar_fill_right(_progress));
    if (_progress < PROGRESS_LIMIT)
        after(ANIMATION_STEP, this, [this] { _animate(); });
}

void SplashScreen::_finish()
{
    if (_finished || _closed)
        return;
    // Set before the bar is filled, so that a pending _animate call returns without drawing.
    _finished = true;
    _set_bar_right(_bar_x2);
    after(CLOSE_DELAY, this, [this] { _close(); });
}

// Runs CLOSE_DELAY after _finish, about 3000 ms after creation. The callback is made even when
// restoring the window failed.
void SplashScreen::_close()
{
    if (_closed)
        return;
    _closed = true;
    // Each step depends on the one before; the first failure leaves the rest undone, but the
    // application must still start.
    try {
        root->removeEventFilter(this);
        // The items die with the canvas, so their pointers are cleared before it is deleted.
        _loading_id = nullptr;
        _bar_rect = nullptr;
        _bar_bg = nullptr;
        _scene = nullptr;
        delete canvas;
        // Has to be read before the flags change, since that change hides the window.
        const bool was_visible = root->isVisible();
        root->setWindowFlag(Qt::FramelessWindowHint, false);
        root->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        root->setMinimumSize(0, 0);
        root->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // Changing the flags of a shown window hides it.
        if (was_visible)
            root->show();
    } catch (const std::exception& exc) {
        log_error("Splash close", exc);
    } catch (...) {
        log_error("Splash close", "unknown failure");
    }
    // A copy: on_done may delete this splash.
    const std::function<void()> done = on_done;
    if (done)
        done();
}

bool SplashScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == root && event->type() == QEvent::ChildAdded && canvas) {
        // New children stack above older ones; raise the canvas once the new one is in place.
        after(0, this, [this] {
            // Tested again because the splash may have closed before this delayed call runs.
            if (canvas)
                canvas->raise();
        });
    }
    // The event is only observed; the window still receives it.
    return QObject::eventFilter(watched, event);
}

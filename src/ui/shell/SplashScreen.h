#pragma once

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>

#include <functional>

// How long the splash stays before it hands the window over, in milliseconds.
inline constexpr int SPLASH_DURATION = 2800;

class QEvent;
class QGraphicsRectItem;
class QGraphicsScene;
class QGraphicsSimpleTextItem;
class QGraphicsView;
class QWidget;

// The start-up splash. There is no window of its own: it borrows the main window,
// strips its frame, covers it with a drawing and a progress bar for SPLASH_DURATION,
// then gives the window back and calls on_done once.
//
// It is a child of root, so it and its timers go away with the window.
class SplashScreen : public QObject {
    Q_OBJECT

public:
    static constexpr const char* SPLASH_IMAGE = "splash.png";

    // The artwork is drawn at 1248x832 and shown at 0.625 of that.
    static constexpr int DESIGN_WIDTH = 1248;
    static constexpr int DESIGN_HEIGHT = 832;
    static constexpr double SPLASH_SCALE = 0.625;
    static constexpr int SPLASH_WIDTH = static_cast<int>(DESIGN_WIDTH * SPLASH_SCALE);
    static constexpr int SPLASH_HEIGHT = static_cast<int>(DESIGN_HEIGHT * SPLASH_SCALE);

    static constexpr int BAR_LEFT = 30;
    static constexpr int BAR_RIGHT = SPLASH_WIDTH - 30;
    static constexpr int ANIMATION_STEP = 40; // ms between bar steps
    static constexpr double PROGRESS_STEP = 0.015;
    static constexpr double PROGRESS_LIMIT = 0.95; // the bar waits here until the finish
    static constexpr int CLOSE_DELAY = 200; // ms the full bar stays before the window is handed back

    SplashScreen(QWidget* root, std::function<void()> on_done);
    // Removes the canvas if the splash goes before it has closed; on_done is not called then.
    ~SplashScreen() override;

    // Replaces the status line under the title. Does nothing once the splash has closed.
    void set_status(const QString& text);

    // What is on the canvas now, for tests and for whoever wants to look.
    QGraphicsView* canvas_view() const;
    QString status_text() const;
    QRectF bar_fill_rect() const;
    QRectF bar_track_rect() const;
    // The splash image as scaled to the window; null when the drawn fallback is shown.
    QPixmap photo() const { return _photo; }
    double progress() const { return _progress; }
    bool closed() const { return _closed; }

    // Where the splash goes on a screen of this geometry: centred, whole pixels.
    static QPoint splash_position(const QRect& screen);
    // One animation step from the given progress.
    static double next_progress(double progress);
    // The progress after this many animation steps from zero.
    static double progress_after_steps(int steps);
    // The right edge of the bar fill for a progress value.
    static int bar_fill_right(double progress);
    // The right edge of the bar fill at elapsed_ms after creation, on an unloaded machine.
    static int bar_right_at(int elapsed_ms);

protected:
    // Keeps the canvas above widgets the application adds to the window meanwhile.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _take_over_window();
    void _draw();
    bool _draw_image();
    void _draw_fallback();
    void _animate();
    void _finish();
    void _close();
    void _set_bar_right(int right);

    QWidget* root;
    std::function<void()> on_done;
    QPointer<QGraphicsView> canvas;
    QGraphicsScene* _scene = nullptr;
    QPixmap _photo;
    QGraphicsSimpleTextItem* _loading_id = nullptr;
    QGraphicsRectItem* _bar_rect = nullptr;
    QGraphicsRectItem* _bar_bg = nullptr;
    const int _bar_x1 = BAR_LEFT;
    const int _bar_x2 = BAR_RIGHT;
    double _progress = 0.0;
    bool _finished = false;
    bool _closed = false;
};

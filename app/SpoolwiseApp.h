#pragma once

#include "ConfigFile.h"
#include "DeckGrid.h"

#include <QObject>
#include <QPixmap>

#include <memory>

class QLabel;
class QMainWindow;
class QFrame;
class QPushButton;
class SplashScreen;

inline const char* const PRODUCT_PAGE_URL = "https://spoolwise.example.com/";
inline const char* const CREDIT_TEXT = "the Spoolwise project";
inline const char* const LOGO_IMAGE = "logo_spoolwise.png";

// How the application starts. The defaults are the product's; tests skip the splash and
// reach simulated decks.
struct AppOptions {
    bool splash = true;
    DeckLink deck_link{};
};

// The application: the main window's content, the configuration, the deck grid, and the
// start-up and shutdown steps.
class SpoolwiseApp : public QObject {
    Q_OBJECT
public:
    explicit SpoolwiseApp(QMainWindow* root, AppOptions options = {});
    ~SpoolwiseApp() override;

    void _show_splash();
    void _after_splash();
    void _launch_main();
    void _build_ui();
    void _update_api_indicator();
    void _on_close();

    void _open_settings();
    void _show_keys();
    void _show_log();

    QMainWindow* const root;
    Config config;
    DeckGrid* grid = nullptr;
    std::unique_ptr<SplashScreen> splash;
    QPixmap logo;
    QLabel* api_label = nullptr;
    QFrame* top_bar = nullptr;
    QFrame* deck_container = nullptr;
    QPushButton* settings_btn = nullptr;
    QPushButton* keys_btn = nullptr;
    QPushButton* log_btn = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _build_logo(QWidget* parent);
    AppOptions _options;
};

// Sets the window's icon from the first usable icon file; never fails.
void set_icon(QWidget* window);

#pragma once

#include "core/ConfigFile.h"
#include "core/Product.h"
#include "api/ApiPort.h"
#include "ui/shell/DeckGrid.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>

#include <filesystem>
#include <memory>
#include <optional>

class QLabel;
class QMainWindow;
class QFrame;
class QPushButton;
class ApiBridge;
class DeckStatePublisher;
class PreparedWorkKeeper;
class KeysWindow;
class LogWindow;
class SettingsWindow;
class UpdateBanner;
class KeyBindings;
class Mailbox;
class SpoolwiseAPIServer;
class SplashScreen;

// How the application starts. The defaults are the product's; tests skip the splash and
// reach simulated decks.
struct AppOptions {
    bool splash = true;
    DeckLink deck_link{};
    // Used instead of the configuration file when set.
    std::optional<Config> config;
    // The configuration file; empty for the one in the home folder.
    std::filesystem::path config_path;
    // The file keeping each deck's prepared work (queue, in/out, mode, speed); empty for
    // the one in the home folder.
    std::filesystem::path state_path;
    bool api = true;
    std::uint16_t api_port = HTTP_PORT;
    // Where the update check looks unless the configuration names a page; empty skips it.
    std::string update_url = PRODUCT_PAGE_URL;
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
    // Builds the main window's content and contacts the decks; _show_main shows it.
    void _launch_main();
    void _show_main();
    void _build_ui();
    void _update_api_indicator();
    void _bind_keys();
    void _on_close();

    // Takes a saved configuration: rebuilds the grid and hands the API its access settings
    // (its listening address stays until the next start).
    void _apply_config(const Config& cfg);
    void _open_settings();
    void _show_keys();
    void _show_log();
    void _show_update_banner(const std::string& latest_version);

    QMainWindow* const root;
    Config config;
    DeckGrid* grid = nullptr;
    std::unique_ptr<SplashScreen> splash;
    QPixmap logo;
    QLabel* api_label = nullptr;
    QFrame* top_bar = nullptr;
    // One line under the top bar, shown when the configuration file could not be read.
    QLabel* config_notice = nullptr;
    QFrame* deck_container = nullptr;
    QPushButton* settings_btn = nullptr;
    QPushButton* keys_btn = nullptr;
    QPushButton* log_btn = nullptr;
    KeyBindings* key_bindings = nullptr;
    QPointer<SettingsWindow> _settings_win;
    QPointer<KeysWindow> _keys_win;
    QPointer<LogWindow> _log_win;
    UpdateBanner* update_banner = nullptr;
    std::unique_ptr<ApiBridge> _api_bridge;
    DeckStatePublisher* _state_publisher = nullptr;
    PreparedWorkKeeper* _work_keeper = nullptr;
    std::unique_ptr<SpoolwiseAPIServer> _api;

signals:
    // After the indicator's one look at the API server, half a second after start-up.
    void api_indicator_checked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _build_logo(QWidget* parent);
    QLabel* _build_config_notice(QWidget* parent);
    std::filesystem::path _config_path() const;
    // The file of the operator's prepared work.
    std::filesystem::path _work_keeper_path() const;

    AppOptions _options;
    // Why the configuration file could not be read at start-up; empty when it could.
    QString _config_problem;
    std::shared_ptr<Mailbox> _mailbox;
    // The main window's content until the window takes it, after the splash.
    std::unique_ptr<QWidget> _central;
};

// Sets the window's icon from the first usable icon file; never fails.
void set_icon(QWidget* window);

/*
 * Starts the application behind a splash, holds its configuration and shuts the HTTP API down at
 * the end. The constructor loads the settings, collects problems for a notice line, and has
 * _launch_main build the content, the deck grid and the API server. That content waits in
 * _central, outside any window, until _show_main gives it to the main window, either after the
 * splash or at once when there is none. Later changes come from the settings window through
 * _apply_config, which passes them to the grid, the two watchers and the server. _on_close stops
 * the API, from the window's close event or from the destructor.
 */
#include "ui/shell/SpoolwiseApp.h"

#include "core/ConfigFile.h"
#include "core/ErrorLog.h"
#include "core/platform/LocalAddresses.h"
#include "core/PreparedWork.h"
#include "core/SavePlaces.h"

#include "ui/shell/ApiBridge.h"
#include "ui/shell/DeckStatePublisher.h"
#include "ui/shell/PreparedWorkKeeper.h"
#include "ui/kit/AssetPaths.h"
#include "ui/kit/Capabilities.h"
#include "ui/deck/DeckPanel.h"
#include "ui/shell/KeyBindings.h"
#include "ui/dialogs/KeysWindow.h"
#include "ui/dialogs/LogWindow.h"
#include "ui/dialogs/SettingsWindow.h"
#include "ui/dialogs/UpdateBanner.h"
#include "ui/shell/UpdateCheck.h"
#include "ui/kit/Mailbox.h"
#include "api/SpoolwiseAPIServer.h"
#include "ui/shell/SplashScreen.h"
#include "ui/kit/Style.h"
#include "ui/kit/UiThread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A label that opens the product page when clicked.
class LinkLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // The event is not examined, so releasing whichever mouse button opens the page.
    void mouseReleaseEvent(QMouseEvent*) override
    {
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(PRODUCT_PAGE_URL)));
    }
};

// A label that runs an action when clicked (the API indicator).
class ClickLabel : public QLabel {
public:
    // The action must not be empty: mouseReleaseEvent calls it without a test, and an empty
    // std::function throws.
    ClickLabel(const QString& text, QWidget* parent, std::function<void()> action)
        : QLabel(text, parent), _action(std::move(action))
    {
    }

protected:
    void mouseReleaseEvent(QMouseEvent*) override { _action(); }

private:
    std::function<void()> _action;
};

QPushButton* top_button(const QString& text, int width, QWidget* parent, const char* name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(width, 30);
    button->setFont(ui_font(11));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(button_style(colour::TOP_BUTTON, colour::TOP_BUTTON_HOVER, colour::TEXT, 8));
    return button;
}

} // namespace

// Works in two stages: the icon.ico candidates first, then, if pictures can be handled, two image
// files in the current directory. It stops at the first usable one, and with none the window keeps
// the icon it had.
void set_icon(QWidget* window)
{
    for (const QString& path : asset_candidates(QStringLiteral("icon.ico"))) {
        if (!QFileInfo(path).isFile())
            continue;
        QIcon icon(path);
        // A QIcon made from a path may be non-null although the file holds no usable picture, so
        // it must also report at least one size.
        if (!icon.isNull() && !icon.availableSizes().isEmpty()) {
            window->setWindowIcon(icon);
            return;
        }
    }
    if (!IMAGING_AVAILABLE)
        return;
    for (const QString& name : {QStringLiteral("icon_1024.png"), QStringLiteral("splash.png")}) {
        QString path = QDir::current().filePath(name);
        if (!QFileInfo(path).isFile())
            continue;
        QImage image(path);
        if (image.isNull())
            continue;
        // The picture is forced into a 32x32 square, so one that is not square comes out squeezed.
        QIcon icon(QPixmap::fromImage(image.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        window->setWindowIcon(icon);
        // Later windows take the application's icon.
        QApplication::setWindowIcon(icon);
        return;
    }
}

namespace {

// Covers a file that was read but has faulty entries; a file that could not be read at all gets
// its message in the constructor.
QString faults_notice(const Config& cfg)
{
    QString text = QStringLiteral("Settings file: %1; the rest of the file is used.")
                       .arg(QString::fromStdString(faults_text(cfg)));
    if (api_settings_unreadable(cfg))
        text += QStringLiteral(" The HTTP API listens on this computer only and refuses every action until the "
                               "API settings are saved again.");
    return text;
}

} // namespace

// _config_problem has to be gathered before _launch_main, because the notice label takes its text
// while the interface is being built.
SpoolwiseApp::SpoolwiseApp(QMainWindow* root_, AppOptions options)
    : QObject(root_), root(root_), _options(options), _mailbox(Mailbox::create(this))
{
    root->setWindowTitle(QStringLiteral("Spoolwise"));
    // A configuration given in the options replaces loading from the file, but the settings window
    // still saves to _config_path().
    if (_options.config) {
        config = *_options.config;
    } else {
        ConfigLoad load = load_config_keeping_broken(_config_path());
        config = std::move(load.config);
        // An empty kept_as means the broken file was not set aside, so the message names the
        // original path instead of the copy.
        if (!load.problem.empty())
            _config_problem = load.kept_as.empty()
                ? QStringLiteral("Settings file %1 could not be read (%2); using the defaults.")
                      .arg(QFile::decodeName(_config_path().c_str()), QString::fromStdString(load.problem))
                : QStringLiteral("Settings file could not be read (%1); kept as %2, using the defaults.")
                      .arg(QString::fromStdString(load.problem), QFile::decodeName(load.kept_as.c_str()));
    }
    // Faults are mentioned only if no loading problem was recorded, so the two messages never
    // appear together.
    if (_config_problem.isEmpty() && !config.faults.empty())
        _config_problem = faults_notice(config);
    // Said once, here: a home folder that takes no files would otherwise lose every save quietly.
    const std::string unsaved = unsaved_notice({_config_path(), _work_keeper_path(), log_file_path()});
    if (!unsaved.empty())
        _config_problem
            += (_config_problem.isEmpty() ? QString() : QStringLiteral("  ")) + QString::fromStdString(unsaved);
    // The decks are contacted at once, behind the splash: those that answer are online and
    // listed when the window appears.
    _launch_main();
    if (_options.splash)
        _show_splash();
    else
        _after_splash();
}

// If the window's close event has already run _on_close, this is its second run, so shutdown and
// stop must bear being called twice. _central is still set only if _show_main never ran.
SpoolwiseApp::~SpoolwiseApp()
{
    _mailbox->close();
    _on_close();
    // Closed during the splash: the window takes the decks' widgets, as it would have.
    if (_central)
        root->setCentralWidget(_central.release());
}

// The status texts follow the clock, not real progress: the configuration is loaded and the decks
// are contacted before the splash appears. Both times lie before SPLASH_DURATION, and set_status
// ignores calls after closing.
void SpoolwiseApp::_show_splash()
{
    splash = std::make_unique<SplashScreen>(root, [this] { _after_splash(); });
    after(900, this, [this] {
        if (splash)
            splash->set_status(QStringLiteral("Loading configuration…"));
    });
    after(1500, this, [this] {
        if (splash)
            splash->set_status(QStringLiteral("Starting Spoolwise…"));
    });
}

// Reached from the splash's callback, or straight from the constructor when the splash is switched
// off. Lifting the size limits is harmless if none were set.
void SpoolwiseApp::_after_splash()
{
    root->setMinimumSize(0, 0);
    root->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    _show_main();
}

// Each step uses what earlier ones made: the grid needs deck_container, the work keeper needs the
// grid with its decks, and the API bridge needs the grid's roster. Nothing here shows the window.
void SpoolwiseApp::_launch_main()
{
    _build_ui();
    grid = new DeckGrid(root, deck_container, _options.deck_link);
    // The splash holds the window's size and place until the main window takes it.
    grid->hold_window_size(true);
    grid->_init_decks(config);
    _work_keeper = new PreparedWorkKeeper(grid, _work_keeper_path(), this);
    _work_keeper->watch();
    // A broken state file is set aside like a broken settings file, and said on the same line.
    if (const std::string& problem = _work_keeper->load_problem(); !problem.empty()) {
        const auto& kept = _work_keeper->load_kept_as();
        const QString text = kept.empty()
            ? QStringLiteral("Prepared work file %1 could not be read (%2); nothing restored.")
                  .arg(QFile::decodeName(_work_keeper_path().c_str()), QString::fromStdString(problem))
            : QStringLiteral("Prepared work file could not be read (%1); kept as %2, nothing restored.")
                  .arg(QString::fromStdString(problem), QFile::decodeName(kept.c_str()));
        _config_problem += (_config_problem.isEmpty() ? QString() : QStringLiteral("  ")) + text;
        // The label was made by _build_ui before this problem was known, so its text and
        // visibility are set again. It becomes visible together with the content that holds it.
        config_notice->setText(_config_problem);
        config_notice->show();
    }
    _bind_keys();
    if (_options.api) {
        // The bridge gets a function that reads grid at the time of the call, not a copy of the
        // pointer.
        _api_bridge = std::make_unique<ApiBridge>(
            _mailbox, [this] { return grid; }, grid->roster, ApiBridge::StatusTiming{}, grid->stops_ahead);
        _state_publisher = new DeckStatePublisher(grid, _api_bridge->board, this);
        _state_publisher->watch();
        // The QPointer turns null when the publisher is destroyed, so an action that ends later
        // does nothing here.
        _api_bridge->set_after_action([publisher = QPointer<DeckStatePublisher>(_state_publisher)] {
            if (publisher)
                publisher->publish_now();
        });
        // The server holds a reference to the bridge, so the bridge must outlive it. Members are
        // destroyed in reverse order of declaration, so _api has to stay declared after
        // _api_bridge in the class.
        _api = std::make_unique<SpoolwiseAPIServer>(*_api_bridge, _options.api_port, api_bind_address(config));
        // Set before start, so the access rules are in place when the server begins to listen.
        _api->set_access(api_access(config));
        _api->start();
    }
    // An empty address in the options skips the check even if the configuration names a page;
    // otherwise the configuration's address wins over the one in the options.
    if (!_options.update_url.empty())
        check_for_update_posted(
            this, [this](const std::string& v) { _show_update_banner(v); },
            config.update_url.value_or(_options.update_url));
}

void SpoolwiseApp::_show_main()
{
    // The old content is taken out first, because setCentralWidget would otherwise delete it on
    // the spot; deleteLater waits for the event loop.
    if (QWidget* old = root->takeCentralWidget())
        old->deleteLater();
    // Ownership passes to the window and _central becomes null, which the destructor and
    // _show_update_banner use to tell where the content is.
    root->setCentralWidget(_central.release());
    grid->hold_window_size(false);
    after(500, this, [this] { _update_api_indicator(); });
    // Close events are watched from here on; if the application ends during the splash, the
    // destructor does the shutdown.
    root->installEventFilter(this);
    root->show();
}

// Uses the first candidate that loads as a picture; unreadable files are passed over silently. If
// none is left, or pictures cannot be handled, the name is shown as text under the same object
// name.
QWidget* SpoolwiseApp::_build_logo(QWidget* parent)
{
    if (IMAGING_AVAILABLE) {
        for (const QString& path : asset_candidates(QString::fromLatin1(LOGO_IMAGE))) {
            if (!QFileInfo(path).isFile())
                continue;
            QImage image(path);
            if (image.isNull() || image.height() == 0)
                continue;
            // Multiplying first keeps the proportions: 1000x300 gives 36000 / 300 = 120, while
            // dividing first would give 3 * 36 = 108. The height test above prevents a division by
            // zero.
            int width = image.width() * 36 / image.height();
            logo = QPixmap::fromImage(image.scaled(width, 36, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            auto* label = new QLabel(parent);
            label->setObjectName(QStringLiteral("logo_label"));
            label->setPixmap(logo);
            return label;
        }
    }
    auto* label = new QLabel(QStringLiteral("SPOOLWISE"), parent);
    label->setObjectName(QStringLiteral("logo_label"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui_font(20, true));
    label->setStyleSheet(label_style(colour::TEXT));
    return label;
}

void SpoolwiseApp::_build_ui()
{
    // Built before the splash ends, so it belongs to no window until the main one takes it.
    _central = std::make_unique<QWidget>();
    auto* central = _central.get();
    central->setObjectName(QStringLiteral("central"));
    // The selector names this one object, so the colour does not spread to the child widgets. The
    // top bar and the deck area do the same.
    central->setStyleSheet(fill_style(QStringLiteral("QWidget#central"), colour::WINDOW));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    top_bar = new QFrame(central);
    top_bar->setObjectName(QStringLiteral("top_bar"));
    top_bar->setFixedHeight(70);
    top_bar->setStyleSheet(fill_style(QStringLiteral("QFrame#top_bar"), colour::BAR));
    auto* bar = new QHBoxLayout(top_bar);
    bar->setContentsMargins(16, 8, 12, 8);
    // The gaps between the right-hand items are their own; the style's would widen them.
    bar->setSpacing(0);

    auto* left = new QWidget(top_bar);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->setSpacing(0);
    left_layout->addWidget(_build_logo(left));
    auto* subtitle_row = new QWidget(left);
    auto* subtitle_layout = new QHBoxLayout(subtitle_row);
    subtitle_layout->setContentsMargins(0, 0, 0, 0);
    subtitle_layout->setSpacing(0);
    auto* subtitle = new QLabel(QStringLiteral("HyperDeck Player  by "), subtitle_row);
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setFont(ui_font(10));
    subtitle->setStyleSheet(label_style(colour::TEXT_MUTED));
    auto* credit = new LinkLabel(QString::fromLatin1(CREDIT_TEXT), subtitle_row);
    credit->setObjectName(QStringLiteral("credit_link"));
    credit->setTextFormat(Qt::PlainText);
    QFont credit_font = ui_font(10);
    credit_font.setUnderline(true);
    credit->setFont(credit_font);
    credit->setStyleSheet(label_style(colour::LINK));
    credit->setCursor(Qt::PointingHandCursor);
    subtitle_layout->addWidget(subtitle);
    subtitle_layout->addWidget(credit);
    subtitle_layout->addStretch(1);
    left_layout->addWidget(subtitle_row);
    // The top bar never holds the window wider than its decks: the left block gives way first.
    left->setMinimumWidth(1);
    bar->addWidget(left);
    bar->addStretch(1);

    // Starts in the offline colour and keeps it unless _update_api_indicator finds the server
    // bound.
    api_label = new ClickLabel(QStringLiteral("⬤  API :%1").arg(HTTP_PORT), top_bar, [this] { _show_keys(); });
    api_label->setObjectName(QStringLiteral("api_label"));
    api_label->setTextFormat(Qt::PlainText);
    api_label->setFont(ui_font(9));
    api_label->setStyleSheet(label_style(colour::OFFLINE));
    api_label->setCursor(Qt::PointingHandCursor);
    log_btn = top_button(QStringLiteral("📋  Log"), 75, top_bar, "log_btn");
    keys_btn = top_button(QStringLiteral("⌨  Keys"), 80, top_bar, "keys_btn");
    settings_btn = top_button(QStringLiteral("⚙  Settings"), 110, top_bar, "settings_btn");
    connect(log_btn, &QPushButton::clicked, this, &SpoolwiseApp::_show_log);
    connect(keys_btn, &QPushButton::clicked, this, &SpoolwiseApp::_show_keys);
    connect(settings_btn, &QPushButton::clicked, this, &SpoolwiseApp::_open_settings);
    bar->addWidget(api_label);
    bar->addSpacing(8);
    bar->addWidget(log_btn);
    bar->addSpacing(4);
    bar->addWidget(keys_btn);
    bar->addSpacing(4);
    bar->addWidget(settings_btn);
    layout->addWidget(top_bar);
    config_notice = _build_config_notice(central);
    // A hidden widget takes no room in the layout, so the decks move up when there is nothing to
    // report.
    layout->addWidget(config_notice);

    deck_container = new QFrame(central);
    deck_container->setObjectName(QStringLiteral("deck_container"));
    deck_container->setStyleSheet(fill_style(QStringLiteral("QFrame#deck_container"), colour::DECK_AREA));
    // The stretch of 1 gives the decks all the height that the top bar and the notice leave.
    layout->addWidget(deck_container, 1);
}

QLabel* SpoolwiseApp::_build_config_notice(QWidget* parent)
{
    auto* notice = new QLabel(_config_problem, parent);
    notice->setObjectName(QStringLiteral("config_notice"));
    // It names a file, which may hold any characters.
    notice->setTextFormat(Qt::PlainText);
    notice->setFont(ui_font(10));
    notice->setContentsMargins(16, 3, 16, 3);
    // One line, whatever the file's name: a long one is cut, it never widens the window.
    notice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    notice->setStyleSheet(QStringLiteral("QLabel#config_notice { background-color: %1; color: %2; }")
                              .arg(colour::BAR, colour::WARNING_TEXT));
    // Problems found later, while the prepared work is loaded, are added to this label by
    // _launch_main.
    notice->setVisible(!_config_problem.isEmpty());
    return notice;
}

std::filesystem::path SpoolwiseApp::_work_keeper_path() const
{
    return _options.state_path.empty() ? prepared_work_path() : _options.state_path;
}

// Loading, the check for unsaved files and saving from the settings window all ask here, so a path
// in the options redirects the three together.
std::filesystem::path SpoolwiseApp::_config_path() const
{
    return _options.config_path.empty() ? config_file_path() : _options.config_path;
}

// Repeated calls do nothing, so the bindings are made once. They receive the address of the grid
// member, not the pointer's present value.
void SpoolwiseApp::_bind_keys()
{
    if (!key_bindings)
        key_bindings = new KeyBindings(root, &grid);
}

// Looks once and never turns the label back to offline. The signal is sent whatever the result,
// also when the API is switched off.
void SpoolwiseApp::_update_api_indicator()
{
    if (_api && _api->bound())
        api_label->setStyleSheet(label_style(colour::ONLINE));
    emit api_indicator_checked();
}

// Nothing may be thrown out of here: the destructor calls it, and an exception escaping from a
// destructor ends the program.
void SpoolwiseApp::_on_close()
{
    try {
        if (_api_bridge)
            _api_bridge->shutdown();
        if (_api)
            _api->stop();
    } catch (...) {
    }
}

// The grid takes the new configuration first; then the keeper and the publisher watch again, as at
// start-up, so that they follow the decks as they are now. The publisher and the server are tested
// because they do not exist when the API is switched off.
void SpoolwiseApp::_apply_config(const Config& cfg)
{
    config = cfg;
    // The saved file is readable again: the notice has had its say.
    _config_problem.clear();
    if (config_notice)
        config_notice->hide();
    grid->_apply_config(cfg);
    if (_work_keeper)
        _work_keeper->watch();
    if (_state_publisher)
        _state_publisher->watch();
    if (_api)
        _api->set_access(api_access(cfg));
}

void SpoolwiseApp::_open_settings()
{
    // The save function holds its own copy of the path and does not depend on this object; the
    // apply function does, through this.
    SettingsWindow::show_or_raise(
        _settings_win, root, config, [this](const Config& cfg) { _apply_config(cfg); },
        [path = _config_path()](const Config& cfg) { return save_config_to(cfg, path); });
}

void SpoolwiseApp::_show_keys()
{
    ApiPlace place;
    // The running server is asked first, because a changed listening address takes effect only at
    // the next start. The key comes from the configuration, since _apply_config hands new access
    // settings to the server at once.
    place.bind_address = _api ? _api->bind_address() : api_bind_address(config);
    place.port = _api ? _api->port() : _options.api_port;
    place.key = config.api_key.value_or("");
    place.this_computer = local_ipv4_addresses();
    KeysWindow::show_or_raise(_keys_win, root, config.num_decks, place);
}

void SpoolwiseApp::_show_log()
{
    LogWindow::show_or_raise(_log_win, root);
}

void SpoolwiseApp::_show_update_banner(const std::string& latest_version)
{
    // The answer may come while the splash still shows: the banner waits in the window's content.
    QWidget* content = _central ? _central.get() : root->centralWidget();
    UpdateBanner::show_once(update_banner, content, QString::fromStdString(latest_version));
}

// Starts the API shutdown on the window's close event and passes the event on, so the window
// handles it as usual.
bool SpoolwiseApp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == root && event->type() == QEvent::Close)
        _on_close();
    return QObject::eventFilter(watched, event);
}

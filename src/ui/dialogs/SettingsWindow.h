#pragma once

#include "core/ConfigFile.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class CountSpinBox;
class FollowsBox;
class GuideWindow;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

// The settings window: how many decks, the address of each and the deck it follows, and who
// may use the HTTP API
// (below the addresses, in the same scrolling list). A top-level window of its own, not
// modal. It reads the configuration only while it is built; "Save & Reconnect" writes the
// file, hands the new configuration to on_save and closes the window; when the file cannot
// be written it says why and stays open with the values typed. The close box discards
// every edit.
//
// The window destroys itself when it closes (Qt::WA_DeleteOnClose). One at a time: the
// owner keeps a QPointer and calls show_or_raise, which raises the open window instead of
// building another:
//     SettingsWindow::show_or_raise(_settings_win, root, config, [this](const Config& c) { _apply_config(c); });
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    // Writes the configuration; the reason when it could not.
    using SaveFunction = std::function<std::error_code(const Config&)>;

    // on_closed runs once when the window closes, by its close box or after a save.
    // save writes the configuration file; tests put their own in its place.
    SettingsWindow(QWidget* parent, const Config& config, std::function<void(const Config&)> on_save,
                   std::function<void()> on_closed = {}, SaveFunction save = save_config);

    static SettingsWindow* show_or_raise(QPointer<SettingsWindow>& slot, QWidget* parent, const Config& config,
                                         std::function<void(const Config&)> on_save, SaveFunction save = save_config);

    // Shows the rows of decks 1 to the stepped count and hides the others, which keep
    // their text. Runs when the count is stepped, not when it is typed.
    void _update_ip_fields();
    void _resize_window();
    // Checks, writes and applies the configuration, then closes the window. Does nothing
    // when the count field holds no number; warns and stays open on an empty address, a deck
    // following one that follows, or a failed write, which applies nothing.
    void _save();
    // Opens one more getting-started guide, a child of this window.
    void _show_guide();

    // The count field's value limited to 1..MAX_DECKS; none when it holds no number.
    std::optional<int> count() const;
    // The guide windows opened from here that are still open.
    std::vector<GuideWindow*> guide_windows() const;

    std::function<void(const Config&)> on_save;
    CountSpinBox* _num_var = nullptr;
    std::vector<QWidget*> _ip_rows;
    std::vector<QLineEdit*> _ip_entries;
    // Under each address: the deck it follows. A link to a deck beyond the count is not saved.
    std::vector<FollowsBox*> _follows_boxes;
    // Under each deck: the address and port other controllers reach the deck on through this
    // program ("0.0.0.0:9993"); empty: not shared.
    std::vector<QLineEdit*> _share_entries;
    QLineEdit* _share_clients_entry = nullptr; // who may connect to a shared deck; anyone when empty
    QScrollArea* _ip_scroll = nullptr;
    // The "HTTP API" group. An empty field leaves its setting out of the configuration.
    QGroupBox* _api_group = nullptr;
    QLineEdit* _api_bind_entry = nullptr;
    QLineEdit* _api_hosts_entry = nullptr; // names separated by commas
    QLineEdit* _api_origins_entry = nullptr; // origins separated by commas
    QLineEdit* _api_key_entry = nullptr; // shown as a password
    QPushButton* _api_key_generate = nullptr; // fills the key field with a new random key
    QPushButton* save_btn = nullptr;
    QPushButton* guide_btn = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QGroupBox* _build_api_group(const Config& config, QWidget* parent);
    QGroupBox* _build_share_group(const Config& config, QWidget* parent);
    void _generate_key();

    std::function<void()> _on_closed;
    SaveFunction _save_config;
    // Not edited here; saved as it was read, so a file without it stays without.
    std::optional<std::string> _update_url;
    // A setting the window does not show, written back as the file had it.
    std::optional<bool> _share_allow_format;
    std::vector<QPointer<GuideWindow>> _guides;
};

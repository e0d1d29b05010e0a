#pragma once

#include "ui/dialogs/TextWindow.h"
#include "api/ApiPort.h"

#include <QPointer>
#include <QString>

#include <string>

// The "Shortcuts & API" window: the keyboard shortcuts and the HTTP addresses for button
// panels, written out for the configured number of decks (each carrying the API key when
// one is set). The text is built once, when the window is; a window that stays open keeps
// its old deck count and key.
//
// Single instance: the owner keeps a QPointer<KeysWindow> and calls show_or_raise, which
// raises the open window (without rebuilding its text) or builds a new one:
//     KeysWindow::show_or_raise(_keys_win, root, config.num_decks);
class KeysWindow : public TextWindow {
    Q_OBJECT
public:
    // The HTTP control server's port, as the button panels reach it.
    static constexpr int API_PORT = HTTP_PORT;

    KeysWindow(QWidget* parent, int num_decks, int port = API_PORT, const std::string& key = {});

    static KeysWindow* show_or_raise(QPointer<KeysWindow>& slot, QWidget* parent, int num_decks, int port = API_PORT,
                                     const std::string& key = {});
};

// The window's whole text for num_decks decks, ending in a line break. With a key, every
// address carries it as its key parameter.
QString keys_text(int num_decks, int port = KeysWindow::API_PORT, const std::string& key = {});

#pragma once

#include "ui/dialogs/TextWindow.h"
#include "api/ApiPort.h"

#include <QPointer>
#include <QString>

#include <string>
#include <vector>

// Where the HTTP API listens and how it is reached, as the Keys window tells it.
struct ApiPlace {
    // The address the server is bound to, as configured: "0.0.0.0" (or "::") for every
    // interface, a loopback address for this computer only, or one interface's address.
    std::string bind_address = "0.0.0.0";
    int port = HTTP_PORT;
    // Required of every request when not empty.
    std::string key;
    // This computer's own addresses, for the machines that reach it over the network.
    std::vector<std::string> this_computer;
};

// The "Shortcuts & API" window: the keyboard shortcuts, where the HTTP API listens and
// every endpoint it answers, with addresses for button panels written out for the
// configured number of decks (each carrying the API key when one is set). The text is
// built once, when the window is; a window that stays open keeps its old deck count and key.
//
// Single instance: the owner keeps a QPointer<KeysWindow> and calls show_or_raise, which
// raises the open window (without rebuilding its text) or builds a new one:
//     KeysWindow::show_or_raise(_keys_win, root, config.num_decks, place);
class KeysWindow : public TextWindow {
    Q_OBJECT
public:
    KeysWindow(QWidget* parent, int num_decks, const ApiPlace& place = {});

    static KeysWindow* show_or_raise(QPointer<KeysWindow>& slot, QWidget* parent, int num_decks,
                                     const ApiPlace& place = {});
};

// The window's whole text for num_decks decks, ending in a line break. With a key, every
// address carries it as its key parameter.
QString keys_text(int num_decks, const ApiPlace& place = {});

#pragma once

#include "ui/dialogs/TextWindow.h"

#include <QString>

// The fixed setup guide for the decks, ending in a line break.
extern const QString GETTING_STARTED;

// The "Getting Started" window. Every call builds one more; it is not single-instance.
// Built as a child of the settings window, it closes with it.
class GuideWindow : public TextWindow {
    Q_OBJECT
public:
    explicit GuideWindow(QWidget* parent);
};

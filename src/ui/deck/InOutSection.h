#pragma once

#include <QFrame>

#include <functional>

class QLineEdit;
class QPushButton;
class SegmentedButton;

// The IN/OUT + SPEED section's widgets: in and out entries with Mark buttons, Cue and
// clear, and the input and speed selectors.
class InOutSection : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> mark_in;
        std::function<void()> mark_out;
        std::function<void()> cue;
        std::function<void()> clear;
        std::function<void(const QString&)> change_input;
        std::function<void(const QString&)> change_speed;
    };
    InOutSection(QWidget* parent, Callbacks callbacks);

    QLineEdit* in_entry = nullptr;
    QLineEdit* out_entry = nullptr;
    QPushButton* mark_in_btn = nullptr;
    QPushButton* mark_out_btn = nullptr;
    QPushButton* cue_btn = nullptr;
    QPushButton* clear_btn = nullptr;
    SegmentedButton* input_menu = nullptr;
    SegmentedButton* speed_menu = nullptr;
};

/*
 * Groups the transport widgets as public pointers in one frame, so other code wires and updates
 * them directly; the frame declares no signals of its own.
 */
#pragma once

#include <QFrame>
#include <QPixmap>

#include <map>
#include <string>

class QLabel;
class QPushButton;

// The TRANSPORT section's widgets: status label, play-mode button and the seven buttons.
class TransportSection : public QFrame {
    Q_OBJECT
public:
    TransportSection(QWidget* parent, const std::map<std::string, QPixmap>& icons);

    QLabel* transport_status = nullptr;
    QPushButton* play_mode_btn = nullptr;
    QPushButton* prev_btn = nullptr;
    QPushButton* rec_btn = nullptr;
    QPushButton* next_btn = nullptr;
    QPushButton* rew_btn = nullptr;
    QPushButton* play_btn = nullptr;
    QPushButton* ffwd_btn = nullptr;
    QPushButton* stop_btn = nullptr;

    // Text and both colours arrive together, so each call states the button's complete look.
    void set_play_mode_look(const QString& text, const QString& text_colour, const QString& fill);
};

// DeckPanel: in/out range, video input and play speed.
#include "DeckPanel.h"

#include "InOutSection.h"

#include <QLineEdit>

#include <chrono>
#include <thread>

// Asks the deck for its present timecode on a worker thread and writes it to the in or out field.
// Without a reply or a timecode, the field keeps its text.
void DeckPanel::_mark_point(bool in_point)
{
    std::thread([deck = deck, mailbox = _mailbox, panel = this, in_point] {
        auto reply = deck->query(TransportInfoQuery{});
        if (!reply)
            return;
        auto tc_text = display_timecode_of(*reply);
        if (!tc_text)
            return;
        QString tc = QString::fromStdString(*tc_text);
        mailbox->post(
            [panel, in_point, tc] { (in_point ? panel->inout->in_entry : panel->inout->out_entry)->setText(tc); });
    }).detach();
}

void DeckPanel::_mark_in()
{
    _mark_point(true);
}

void DeckPanel::_mark_out()
{
    _mark_point(false);
}

void DeckPanel::_cue_in_out()
{
    // Both fields are read here because the worker may not touch widgets. If either is blank,
    // nothing is sent.
    std::string in_tc = inout->in_entry->text().trimmed().toStdString();
    std::string out_tc = inout->out_entry->text().trimmed().toStdString();
    if (in_tc.empty() || out_tc.empty())
        return;
    std::thread([deck = deck, in_tc, out_tc] {
        deck->send(SetPlayrange{in_tc, out_tc});
        // The range goes first, and the pause gives the deck time to apply it before the jump to
        // its in point.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        deck->send(GotoTimecode{in_tc});
    }).detach();
}

void DeckPanel::_clear_in_out()
{
    inout->in_entry->clear();
    inout->out_entry->clear();
    deck->send(ClearPlayrange{});
}

void DeckPanel::_change_input(const QString& value)
{
    std::string input = value == QLatin1String("HDMI") ? "HDMI" : "SDI";
    std::thread([deck = deck, input] { deck->send(SetVideoInput{input}); }).detach();
}

// Turns the label into a percentage of normal speed; unknown text counts as 100.
int DeckPanel::speed_for(const QString& value)
{
    if (value == QStringLiteral("¼×"))
        return 25;
    if (value == QStringLiteral("½×"))
        return 50;
    if (value == QStringLiteral("2×"))
        return 200;
    if (value == QStringLiteral("4×"))
        return 400;
    return 100;
}

void DeckPanel::_change_speed(const QString& value)
{
    // Only stored here: nothing is sent to the deck, and queued clips do not use it.
    _play_speed = speed_for(value);
}

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What a deck panel needs of the application that holds it.
class PanelHost {
public:
    virtual ~PanelHost() = default;
    // The deck whose panel most recently started a play, or nothing when playback ended.
    virtual void set_playing_deck(const std::optional<QString>& deck_name) = 0;
    // The decks that repeat what is done on this one (its group's active followers).
    virtual QStringList followers_of(const QString& /*deck_name*/) const { return {}; }
};

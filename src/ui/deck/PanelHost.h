#pragma once

#include <QString>

#include <optional>

// What a deck panel needs of the application that holds it.
class PanelHost {
public:
    virtual ~PanelHost() = default;
    // The deck whose panel most recently started a play, or nothing when playback ended.
    virtual void set_playing_deck(const std::optional<QString>& deck_name) = 0;
};

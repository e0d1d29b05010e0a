#pragma once

#include <vector>

// A deck's state as its page's button shows it, in rising urgency.
enum class DeckMark { none, playing, recording, offline };

// What each page of the deck grid says of its decks: the most urgent state among them, so a
// deck on a page out of sight that plays, records or is gone is not missed. Offline outranks
// recording, which outranks playing. Decks and pages count from 0.
class PageMarks {
public:
    PageMarks(int decks, int per_page);

    void set_online(int deck, bool online);
    void set_recording(int deck, bool recording);
    void set_playing(int deck, bool playing);

    int pages() const;
    DeckMark deck_mark(int deck) const;
    DeckMark page_mark(int page) const;
    // The decks of a page, first to last.
    int first_deck(int page) const;
    int end_deck(int page) const;

private:
    struct DeckState {
        bool online = false;
        bool recording = false;
        bool playing = false;
    };
    bool _valid(int deck) const;

    std::vector<DeckState> _decks;
    int _per_page;
};

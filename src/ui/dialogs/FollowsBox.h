#pragma once

#include <QComboBox>

#include <optional>

// Picks the deck that one deck follows: "none", or any other deck by its number.
class FollowsBox : public QComboBox {
    Q_OBJECT
public:
    FollowsBox(QWidget* parent, int deck);

    const int deck;

    // The picked leader; none for "none".
    std::optional<int> leader() const;
    // A deck that is not in the list (the box's own, or none at all) picks "none".
    void set_leader(std::optional<int> leader);
    // Lists only decks 1 to count. A leader picked beyond them stays picked, so stepping the
    // count down and up again keeps it.
    void limit_to(int count);
};

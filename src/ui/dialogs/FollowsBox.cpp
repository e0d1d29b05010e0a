/*
 * Builds a combo box whose rows carry deck numbers as item data; reading, picking and hiding go by
 * that number, never by row. For deck 2, row 2 is Deck 3.
 */
#include "ui/dialogs/FollowsBox.h"

#include "core/ConfigFile.h"

#include <QListView>

FollowsBox::FollowsBox(QWidget* parent, int deck_) : QComboBox(parent), deck(deck_)
{
    setObjectName(QStringLiteral("follows_%1").arg(deck));
    // A list view of our own, whose rows can be hidden when the count is stepped down.
    setView(new QListView(this));
    addItem(QStringLiteral("none"), 0);
    for (int other = 1; other <= MAX_DECKS; ++other)
        if (other != deck)
            addItem(QStringLiteral("Deck %1").arg(other), other);
}

std::optional<int> FollowsBox::leader() const
{
    const int picked = currentData().toInt();
    if (picked <= 0)
        return std::nullopt;
    return picked;
}

void FollowsBox::set_leader(std::optional<int> leader)
{
    const int row = leader ? findData(*leader) : -1;
    setCurrentIndex(row < 0 ? 0 : row);
}

void FollowsBox::limit_to(int count)
{
    // The cast holds because the constructor installed a QListView.
    auto* list = static_cast<QListView*>(view());
    // Starting at row 1 keeps "none" on offer for every count.
    for (int row = 1; row < this->count(); ++row)
        list->setRowHidden(row, itemData(row).toInt() > count);
}

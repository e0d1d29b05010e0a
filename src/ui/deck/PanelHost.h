#pragma once

#include <QString>
#include <QStringList>

// What a deck panel needs of the application that holds it.
class PanelHost {
public:
    virtual ~PanelHost() = default;
    // The decks that repeat what is done on this one (its group's active followers).
    virtual QStringList followers_of(const QString& /*deck_name*/) const { return {}; }
};

#pragma once

#include "core/ConfigFile.h"
#include "device/DeckShare.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

// The decks this program shares with other controllers, as the configuration says. Applying
// a configuration starts, moves and stops shares; a deck whose sharing and connection stayed
// keeps its share and the controllers on it.
class DeckShares : public QObject {
    Q_OBJECT
public:
    explicit DeckShares(QObject* parent = nullptr);
    ~DeckShares() override;

    // decks by name in grid order ("Deck 1" is deck number 1).
    void apply(const Config& config, const std::vector<QString>& names,
               const std::map<QString, std::shared_ptr<HyperDeck>>& decks);
    void stop_all();

    // The controllers on a deck's share now; empty when it is not shared.
    QStringList controllers(const QString& deck) const;
    // The address a deck is shared on ("0.0.0.0:9993"); empty when it is not.
    QString shared_on(const QString& deck) const;

signals:
    // A deck's share started or stopped (where is empty then), or could not listen (problem).
    void sharing_changed(const QString& deck, const QString& where, const QString& problem);
    void controllers_changed(const QString& deck, const QStringList& controllers);

private:
    struct Share {
        QString where;
        std::unique_ptr<DeckShare> share;
        QStringList controllers;
        std::uint64_t generation = 0;
    };
    void _stop(const QString& deck);

    std::map<QString, Share> _shares;
    std::uint64_t _generation = 0;
};

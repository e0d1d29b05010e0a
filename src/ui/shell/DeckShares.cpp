/*
 * Brings the running shares into line with a configuration. It works out what each deck should be
 * shared as, stops the shares that no longer match, then starts those missing. A share reports its
 * controllers from its own thread, and the report is queued to this object's thread, the one place
 * _shares is touched, so the map needs no lock. A deck whose address can't be parsed or whose
 * share fails to start is logged and signalled, and ends up without an entry.
 */
#include "ui/shell/DeckShares.h"

#include "core/ErrorLog.h"
#include "core/ListenAddress.h"

#include <QMetaObject>

DeckShares::DeckShares(QObject* parent) : QObject(parent) { }

DeckShares::~DeckShares()
{
    stop_all();
}

void DeckShares::apply(const Config& config, const std::vector<QString>& names,
                       const std::map<QString, std::shared_ptr<HyperDeck>>& decks)
{
    std::map<QString, std::pair<ShareSettings, QString>> wanted;
    for (size_t i = 0; i < names.size(); ++i) {
        // The configuration counts decks from 1, so names[0] looks up key 1.
        const auto entry = config.deck_share.find(static_cast<int>(i) + 1);
        if (entry == config.deck_share.end())
            continue;
        const QString& name = names[i];
        const auto address = parse_listen_address(entry->second);
        if (!address) {
            log_error("share " + name.toStdString(),
                      "deck_share " + std::to_string(i + 1) + " is no address and port to listen on: '" + entry->second
                          + "'; the deck is not shared");
            emit sharing_changed(name, QString::fromStdString(entry->second),
                                 QStringLiteral("not an address and port"));
            continue;
        }
        ShareSettings settings{address->host, address->port, config.share_allowed_clients.value_or(std::vector<std::string>{}),
                               config.share_allow_format.value_or(false)};
        wanted[name] = {std::move(settings), QString::fromStdString(entry->second)};
    }

    // Gone or changed first, so a share moving between decks finds its port free.
    std::vector<QString> stopping;
    for (const auto& [name, share] : _shares) {
        const auto want = wanted.find(name);
        const auto deck = decks.find(name);
        // Clients are compared by pointer: a deck rebuilt with a new client gets a new share even
        // at the same settings, since the old share still holds the old client.
        const bool same = want != wanted.end() && deck != decks.end() && share.share->deck() == deck->second
            && share.share->settings() == want->second.first;
        if (!same)
            stopping.push_back(name);
    }
    // Stopping erases from _shares, so it waits until the loop over that map is done and works on
    // copied names.
    for (const auto& name : stopping)
        _stop(name);

    for (auto& [name, want] : wanted) {
        if (_shares.count(name) || !decks.count(name))
            continue;
        const QString where = want.second;
        // Tells apart successive shares of one deck: if share 3 is stopped and share 4 takes its
        // place, a report still queued from 3 carries the wrong number and is dropped.
        const std::uint64_t generation = ++_generation;
        auto share = std::make_unique<DeckShare>(
            decks.at(name), name.toStdString(), want.first,
            [this, name, generation](const std::vector<std::string>& addresses) {
                QStringList controllers;
                for (const auto& address : addresses)
                    controllers << QString::fromStdString(address);
                // From the share's thread to the window's. Every share stops, its thread
                // joined, before this object goes.
                QMetaObject::invokeMethod(
                    this,
                    [this, name, generation, controllers] {
                        auto it = _shares.find(name);
                        // A share stopped since may still have news on its way.
                        if (it == _shares.end() || it->second.generation != generation)
                            return;
                        it->second.controllers = controllers;
                        emit controllers_changed(name, controllers);
                    },
                    Qt::QueuedConnection);
            });
        try {
            // A report sent before the entry below exists does no harm: it is queued, so it runs
            // only after control returns to the event loop. If start throws, no entry is made and
            // the next apply tries again.
            share->start();
        } catch (const std::exception& e) {
            log_error("share " + name.toStdString(), e);
            emit sharing_changed(name, where, QString::fromStdString(exception_text(e)));
            continue;
        }
        _shares[name] = Share{where, std::move(share), {}, generation};
        emit sharing_changed(name, where, {});
        emit controllers_changed(name, {});
    }
}

// The entry goes before the signals, so a slot that asks back already finds the deck unshared. The
// name passed in must not be the map's own key, as it is used after the erase.
void DeckShares::_stop(const QString& deck)
{
    auto it = _shares.find(deck);
    if (it == _shares.end())
        return;
    it->second.share->stop();
    _shares.erase(it);
    emit sharing_changed(deck, {}, {});
    emit controllers_changed(deck, {});
}

void DeckShares::stop_all()
{
    // Unlike _stop, this emits no signals.
    for (auto& [name, share] : _shares)
        share.share->stop();
    _shares.clear();
}

QStringList DeckShares::controllers(const QString& deck) const
{
    auto it = _shares.find(deck);
    return it == _shares.end() ? QStringList{} : it->second.controllers;
}

QString DeckShares::shared_on(const QString& deck) const
{
    auto it = _shares.find(deck);
    return it == _shares.end() ? QString{} : it->second.where;
}

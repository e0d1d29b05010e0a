#pragma once

#include <QLabel>
#include <QStringList>

// "⇄ 2" in a shared deck's header: how many other controllers drive the deck through this
// program, their addresses on hover. Hidden while the deck is not shared; red when its
// address could not be listened on.
class ShareBadge : public QLabel {
    Q_OBJECT
public:
    explicit ShareBadge(QWidget* parent);

    // where: the address the deck is shared on.
    void show_shared(const QString& where, const QStringList& controllers);
    void show_failed(const QString& where, const QString& why);
    void show_unshared();

    int controllers() const { return _controllers; }

private:
    int _controllers = 0;
};

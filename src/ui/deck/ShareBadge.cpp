/*
 * Shows a deck's sharing state as a short label with the details in its tooltip. It starts hidden,
 * and each state change sets the controller count together with the look.
 */
#include "ui/deck/ShareBadge.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"

ShareBadge::ShareBadge(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("share_badge"));
    setTextFormat(Qt::PlainText);
    setFont(ui_font(9, true));
    hide();
}

void ShareBadge::show_shared(const QString& where, const QStringList& controllers)
{
    _controllers = static_cast<int>(controllers.size());
    setText(QStringLiteral("⇄ %1").arg(_controllers));
    setStyleSheet(label_style(_controllers > 0 ? colour::TEXT_SOFT : colour::QUIET));
    if (controllers.isEmpty())
        setToolTip(QStringLiteral("Shared on %1; no other controller is connected.").arg(where));
    else
        setToolTip(QStringLiteral("Shared on %1 with:\n%2").arg(where, controllers.join(QLatin1Char('\n'))));
    show();
}

void ShareBadge::show_failed(const QString& where, const QString& why)
{
    // Reset here as well, so controllers() does not keep the count of an earlier successful share.
    _controllers = 0;
    setText(QStringLiteral("⇄ ✕"));
    setStyleSheet(label_style(colour::OFFLINE));
    setToolTip(QStringLiteral("Not shared: %1 cannot be listened on (%2).").arg(where, why));
    show();
}

void ShareBadge::show_unshared()
{
    _controllers = 0;
    hide();
}

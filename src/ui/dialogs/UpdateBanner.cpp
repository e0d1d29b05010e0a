/*
 * Builds the update strip and limits it to one per slot. show_once checks the caller's slot,
 * creates the banner as a child of host, places and shows it, then records it in slot. Clicks on
 * the download button go through the stored opener, while the close button only hides the strip.
 */
#include "ui/dialogs/UpdateBanner.h"

#include "core/Product.h"
#include "ui/kit/Style.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

UpdateBanner::UpdateBanner(QWidget* parent, const QString& latest_version, UrlOpener open_url)
    : QFrame(parent), _open_url(std::move(open_url))
{
    // An empty std::function would throw when called, so the default is put in before any click
    // can reach it.
    if (!_open_url)
        _open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    setObjectName(QStringLiteral("update_banner"));
    // With no vertical margins, the 26 px buttons sit centred with (36 - 26) / 2 = 5 px above and
    // below.
    setFixedHeight(36);
    // The object name in the selector keeps this style off the label, which is a QFrame too.
    setStyleSheet(QStringLiteral("QFrame#update_banner { background-color: %1; border: none; border-radius: 0; }")
                      .arg(colour::BANNER));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 8, 0);
    layout->setSpacing(0);

    // The version comes from a web page: plain text only.
    message = new QLabel(QStringLiteral("🎉  Spoolwise v%1 is available!").arg(latest_version), this);
    message->setObjectName(QStringLiteral("update_message"));
    message->setTextFormat(Qt::PlainText);
    message->setFont(ui_font(11, true));
    message->setStyleSheet(label_style(colour::BANNER_TEXT));
    layout->addWidget(message);
    layout->addSpacing(4);

    download_btn = new QPushButton(QStringLiteral("Download Update"), this);
    download_btn->setObjectName(QStringLiteral("download_btn"));
    download_btn->setFixedSize(140, 26);
    download_btn->setFont(ui_font(10, true));
    download_btn->setCursor(Qt::PointingHandCursor);
    download_btn->setStyleSheet(button_style(colour::BANNER_BUTTON, colour::BANNER_BUTTON_HOVER, colour::TEXT, 8));
    connect(download_btn, &QPushButton::clicked, this,
            [this] { _open_url(QUrl(QString::fromLatin1(PRODUCT_PAGE_URL))); });
    layout->addWidget(download_btn);
    layout->addStretch(1);

    close_btn = new QPushButton(QStringLiteral("✕"), this);
    close_btn->setObjectName(QStringLiteral("close_btn"));
    close_btn->setFixedSize(30, 26);
    close_btn->setFont(ui_font(10));
    close_btn->setCursor(Qt::PointingHandCursor);
    close_btn->setStyleSheet(button_style(QStringLiteral("transparent"), colour::BANNER_CLOSE_HOVER, colour::TEXT, 8));
    connect(close_btn, &QPushButton::clicked, this, &QWidget::hide);
    layout->addWidget(close_btn);
}

UpdateBanner* UpdateBanner::show_once(UpdateBanner*& slot, QWidget* host, const QString& latest_version,
                                      UrlOpener open_url)
{
    // A hidden banner still fills slot, so closing the strip does not let a later call show
    // another.
    if (slot)
        return nullptr;
    auto* banner = new UpdateBanner(host, latest_version, std::move(open_url));
    // Without a box layout the banner is still a child of host, but nothing positions it or sets
    // its width.
    if (auto* box = qobject_cast<QBoxLayout*>(host->layout()))
        box->addWidget(banner);
    // A child added to a window already on screen stays hidden until it is shown explicitly.
    banner->show();
    slot = banner;
    return banner;
}

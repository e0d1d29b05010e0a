#pragma once

#include <QFrame>
#include <QString>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;
class QWidget;

// The green strip along the bottom of the main window that announces a newer version.
// "Download Update" opens the product page in the default browser and leaves the strip in
// place; "✕" hides it. It is not deleted then, so the owner's pointer stays valid and
// still says that a banner has been shown in this run.
class UpdateBanner : public QFrame {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl&)>;

    // open_url defaults to QDesktopServices::openUrl; tests watch it instead.
    UpdateBanner(QWidget* parent, const QString& latest_version, UrlOpener open_url = {});

    // Adds a banner for latest_version at the end of host's box layout (below everything
    // else in it, across its full width) unless slot is already set, and sets slot.
    // Returns the new banner, or nullptr when one has been shown before:
    //     UpdateBanner::show_once(update_banner, root->centralWidget(), QString::fromStdString(v));
    static UpdateBanner* show_once(UpdateBanner*& slot, QWidget* host, const QString& latest_version,
                                   UrlOpener open_url = {});

    QLabel* message = nullptr;
    QPushButton* download_btn = nullptr;
    QPushButton* close_btn = nullptr;

private:
    UrlOpener _open_url;
};

#include "core/RetiredStrands.h"
#include "ui/kit/Capabilities.h"
#include "ui/shell/SpoolwiseApp.h"

#include <QApplication>
#include <QMainWindow>
#include <QPalette>
#include <QStyleFactory>

#include <csignal>
#include <cstdlib>

namespace {

// The dark appearance with a blue accent, for every window of the program.
void apply_dark_theme(QApplication& app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    p.setColor(QPalette::Window, QColor("#1a1a1a"));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor("#2b2b2b"));
    p.setColor(QPalette::AlternateBase, QColor("#232323"));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor("#2a2a2a"));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, QColor("#0078d7"));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor("#2a2a2a"));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor("#777777"));
    app.setPalette(p);
}

} // namespace

int main(int argc, char** argv)
{
    // A deck that drops its connection must not end the program through SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication qt_app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Spoolwise"));
    apply_dark_theme(qt_app);

    int code = 0;
    {
        QMainWindow root;
        set_icon(&root);
        SpoolwiseApp app(&root);
        root.show();
        code = qt_app.exec();
    }
    // The decks are closed by now; what their workers still ran ends here.
    RetiredStrands::join_all();
    return code;
}

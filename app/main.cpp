#include "core/RetiredStrands.h"
#include "ui/kit/Capabilities.h"
#include "ui/kit/Palette.h"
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
    p.setColor(QPalette::Window, QColor(colour::WINDOW));
    p.setColor(QPalette::WindowText, QColor(colour::TEXT));
    p.setColor(QPalette::Base, QColor(colour::FIELD));
    p.setColor(QPalette::AlternateBase, QColor(colour::ALTERNATE_ROW));
    p.setColor(QPalette::Text, QColor(colour::TEXT));
    p.setColor(QPalette::Button, QColor(colour::BUTTON));
    p.setColor(QPalette::ButtonText, QColor(colour::TEXT));
    p.setColor(QPalette::Highlight, QColor(colour::ACCENT));
    p.setColor(QPalette::HighlightedText, QColor(colour::TEXT));
    p.setColor(QPalette::ToolTipBase, QColor(colour::BUTTON));
    p.setColor(QPalette::ToolTipText, QColor(colour::TEXT));
    p.setColor(QPalette::PlaceholderText, QColor(colour::PLACEHOLDER));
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

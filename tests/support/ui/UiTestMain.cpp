#include "ui/kit/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

// Widget tests need one QApplication for the whole run, on the offscreen platform.
int main(int argc, char** argv)
{
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty())
        platform = "offscreen";
    // The offscreen screen is 800×600 by default; the operator's desk has a full-HD one, on
    // which the main window opens at its full size. Without frames, a window's size is the
    // one it was given whether or not it has been shown yet.
    QTemporaryFile screens(QDir::tempPath() + QStringLiteral("/spoolwise-screens-XXXXXX.json"));
    if (platform == "offscreen" && screens.open()) {
        screens.write(R"({"windowFrameMargins": false,
                         "screens": [{"name": "desk", "x": 0, "y": 0, "width": 1920, "height": 1080}]})");
        screens.flush();
        platform += ":configfile=" + QFile::encodeName(screens.fileName());
    }
    qputenv("QT_QPA_PLATFORM", platform);
    QApplication app(argc, argv);
    MessageBox::set_test_mode(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

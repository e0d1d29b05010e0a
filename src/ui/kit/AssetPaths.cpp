/*
 * Builds an ordered list of paths and returns the first that is a file.
 */
#include "ui/kit/AssetPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QStringList asset_candidates(const QString& file_name)
{
    QStringList out;
    out << QDir::current().filePath(file_name);
    // applicationDirPath() needs an application object; without one the list has two entries.
    if (QCoreApplication::instance())
        out << QDir(QCoreApplication::applicationDirPath()).filePath(file_name);
    out << QDir(QStringLiteral(SPOOLWISE_DATA_DIR)).filePath(file_name);
    return out;
}

QString find_asset(const QString& file_name)
{
    for (const QString& path : asset_candidates(file_name)) {
        // isFile() passes over a folder of the same name.
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

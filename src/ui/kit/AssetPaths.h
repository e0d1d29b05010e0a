#pragma once

#include <QString>
#include <QStringList>

// Where an image file of the program may be, in the order to try: the working folder,
// the folder of the executable, the package's data folder.
QStringList asset_candidates(const QString& file_name);
// The first candidate that exists, or an empty text.
QString find_asset(const QString& file_name);

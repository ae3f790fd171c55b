#pragma once

#include <QFile>
#include <QString>

namespace testsupport {

// The whole text of a fixture or resource file as UTF-8; empty when it cannot be opened.
inline QString readTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace testsupport

#include "builtinpicture.h"

#include <QDir>
#include <QStringList>

namespace QtUI {

QString builtinPicture(const QString& name)
{
    // The pictures lie at the root of the resource tree; a resource path never reaches a disk.
    const QString file = name + QStringLiteral(".png");
    const QStringList pictures = QDir(QStringLiteral(":/")).entryList({QStringLiteral("*.png")}, QDir::Files);
    const int at = pictures.indexOf(file);
    return at < 0 ? QString() : pictures.at(at);
}

}  // namespace QtUI

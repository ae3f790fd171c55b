#include "tfw/preload.h"

#include <ng/formatter.h>
#include <ng/log.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLibrary>

namespace {

bool isCandidate(const QFileInfo& file)
{
    const QString path = file.absoluteFilePath();
    const bool libraryEnding = path.endsWith(QLatin1String(".dll")) || path.endsWith(QLatin1String(".so"))
                               || path.endsWith(QLatin1String(".dylib"));
    // Debug builds of the plug-ins carry "_d" and must not be loaded beside the release ones.
    return libraryEnding && !file.baseName().endsWith(QLatin1String("_d"));
}

} // namespace

int preloadTestLibraries(const QString& directory)
{
    int count = 0;
    QDirIterator it(QDir(directory).absolutePath(), QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo file = it.fileInfo();
        if (file.isDir() || !isCandidate(file))
            continue;
        const QByteArray path = file.absoluteFilePath().toUtf8();
        QLibrary library(file.absoluteFilePath());
        library.setLoadHints(QLibrary::ExportExternalSymbolsHint);
        if (library.load()) {
            ng::log::write(ng::log::defaultLogger(), ng::log::INFO,
                           ng::Formatter("%s sucessfully loaded")(path.constData()));
            ++count;
        } else {
            ng::log::write(ng::log::defaultLogger(), ng::log::WARN,
                           ng::Formatter("failed to load: %s")(path.constData()));
        }
    }
    return count;
}

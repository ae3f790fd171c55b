// picgen: writes the client's built-in pictures.
// Usage: picgen <output folder> <file name>...
// Each file name is a picture name with ".png"; a "retina_" prefix asks for the twice-as-large
// variant of the same drawing.

#include "painters.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: picgen <output folder> <name.png>...\n");
        return 2;
    }
    const QString outDir = args.at(1);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "picgen: cannot create %s\n", qPrintable(outDir));
        return 1;
    }
    int failures = 0;
    for (int i = 2; i < args.size(); ++i) {
        QString name = args.at(i);
        if (!name.endsWith(QLatin1String(".png"))) {
            std::fprintf(stderr, "picgen: not a png name: %s\n", qPrintable(name));
            ++failures;
            continue;
        }
        name.chop(4);
        int scale = 1;
        if (name.startsWith(QLatin1String("retina_"))) {
            name.remove(0, 7);
            scale = 2;
        }
        const QImage image = picgen::render(name, scale);
        if (image.isNull()) {
            std::fprintf(stderr, "picgen: no drawing for %s\n", qPrintable(args.at(i)));
            ++failures;
            continue;
        }
        const QString path = outDir + QLatin1Char('/') + args.at(i);
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "picgen: cannot write %s\n", qPrintable(path));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

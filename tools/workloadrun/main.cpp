// workloadrun --plugins DIR --descriptors DIR --data DIR [--seconds S] [--config N]
//             [--shots DIR] TEST_ID...
// Runs each test under an X server as the benchmark page does and prints one line per test:
// the test id, then its result JSON in compact form. Exit code 1 when a test did not end with
// OK items only.

#include "workloadrun.h"

#include "tfw/preload.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption plugins("plugins", "Plug-in folder.", "dir");
    const QCommandLineOption descriptors("descriptors", "Descriptor folder.", "dir");
    const QCommandLineOption data("data", "Data folder (one folder per data prefix).", "dir");
    const QCommandLineOption seconds("seconds", "Measured seconds per test (default: the descriptor's).", "s");
    const QCommandLineOption config("config", "Device configuration index.", "n", "0");
    const QCommandLineOption shots("shots", "Folder for a picture of each test's surface.", "dir");
    const QCommandLineOption size("size", "Surface size.", "WxH", "1280x720");
    parser.addOptions({plugins, descriptors, data, seconds, config, shots, size});
    parser.addPositionalArgument("tests", "Test ids.");
    parser.process(app);
    if (!parser.isSet(plugins) || !parser.isSet(descriptors) || !parser.isSet(data) || parser.positionalArguments().isEmpty())
        parser.showHelp(2);

    preloadTestLibraries(parser.value(plugins));
    QTemporaryDir output;
    wlhost::RunOptions options;
    const QStringList wh = parser.value(size).split('x');
    options.size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
    int status = 0;
    for (const QString& id : parser.positionalArguments()) {
        tfw::Descriptor d;
        QString why;
        if (!wlhost::loadDescriptor(QDir(parser.value(descriptors)).filePath(id + ".json"), d, &why)) {
            std::fprintf(stderr, "workloadrun: %s\n", qPrintable(why));
            return 2;
        }
        if (parser.isSet(seconds))
            wlhost::setRawConfig(d, "seconds", parser.value(seconds).toDouble());
        d = wlhost::completeDescriptor(d, parser.value(data), output.path(), parser.value(config).toInt(),
                                       options.size);
        const wlhost::RunOutcome run = wlhost::runTest(d, options);
        if (!run.problem.isEmpty()) {
            std::fprintf(stderr, "workloadrun: %s: %s\n", qPrintable(id), qPrintable(run.problem));
            status = 1;
            continue;
        }
        if (parser.isSet(shots) && !run.shot.isNull())
            run.shot.save(QDir(parser.value(shots)).filePath(id + ".png"));
        bool ok = !run.result.results.empty();
        for (const tfw::ResultItem& item : run.result.results)
            ok = ok && item.status == tfw::OK;
        status = ok ? status : 1;
        std::printf("%s %s\n", qPrintable(id), run.result.toJsonString(1).c_str());
        std::fflush(stdout);
    }
    return status;
}

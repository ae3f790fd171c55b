// A whole-program test in small: it starts every helper a test of the real client has (its X
// server and window manager, the data server, a small disk, the client), says so, and then
// waits in the client's run until it is killed. tst_e2e_harness kills it and looks for what it
// left behind.
//   e2e_helpers DIR SYNC_DATA

#include "e2eclient.h"
#include "smalldisk.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: e2e_helpers DIR SYNC_DATA\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString data = QString::fromLocal8Bit(argv[2]);
    e2e::Harness harness(dir);
    const QString root = dir + QStringLiteral("/syncroot");
    if (!harness.startDisplay() || !harness.installClient()
        || !harness.buildSyncRoot(root, {QStringLiteral("config=") + data + QStringLiteral("/config")})
        || !harness.startServer(root)) {
        std::fprintf(stderr, "e2e_helpers: %s\n", qPrintable(harness.error()));
        return 1;
    }
    const QString diskPath = dir + QStringLiteral("/disk");
    testsupport::SmallDisk disk(diskPath, 16 * testsupport::SmallDisk::pageSize());
    std::printf("disk\t%lld\t%s\t%s\n", QCoreApplication::applicationPid(), qPrintable(diskPath),
                disk.mounted() ? "mounted" : qPrintable(disk.error()));
    std::printf("ready\n");
    std::fflush(stdout);

    // The client waits on the start-up window for longer than the test gives it.
    e2e::ClientOptions options;
    options.script = QStringLiteral("sleep 600000 timeout=900000\n");
    options.timeoutMs = 900000;
    harness.runClient(QStringLiteral("user"), options);
    return 0;
}

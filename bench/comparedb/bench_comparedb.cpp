// Imports a generated compare XML of 100 tests x 2,000 devices x 50 results and prints the
// time beside the sqlite3 command-line tool inserting the same rows in one transaction, then
// the time of a ranking query for one test with an empty and a non-empty search text.
//
//   bench_comparedb [devices]
#include "databasemanager.h"
#include "resourcehandler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

const int kTests = 100;
const int kResultsPerDevice = 50;

int testOf(int device, int k) { return (device + 2 * k) % kTests; }

QByteArray makeXml(int devices)
{
    QByteArray xml;
    xml.reserve(devices * kResultsPerDevice * 48);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<compare><data><tests>\n";
    for (int t = 0; t < kTests; ++t)
        xml += QByteArray("<test string_id=\"cl_test") + QByteArray::number(t)
            + "\" subresult_id=\"0\" name=\"Test " + QByteArray::number(t) + "\" metric=\"fps\"/>\n";
    xml += "</tests><devices>\n";
    for (int d = 0; d < devices; ++d) {
        xml += "<device name=\"Device " + QByteArray::number(d) + "\" os=\"Linux\" gpu=\"GPU "
            + QByteArray::number(d) + "\" architecture=\"x64\" image=\"d" + QByteArray::number(d) + ".png\">";
        for (int k = 0; k < kResultsPerDevice; ++k)
            xml += "<result test=\"cl_test" + QByteArray::number(testOf(d, k)) + "\" value=\""
                + QByteArray::number(1000.0 + (d * 37 + k * 11) % 997, 'f', 2) + "\" fps=\""
                + QByteArray::number(10 + k) + "\"/>";
        xml += "</device>\n";
    }
    xml += "</devices></data></compare>\n";
    return xml;
}

QByteArray makeSql(int devices, const QString& createTables)
{
    QByteArray sql = createTables.toUtf8() + "\nBEGIN;\n";
    for (int t = 0; t < kTests; ++t)
        sql += "INSERT INTO test (string_id, subresult_id, name, metric) VALUES ('cl_test"
            + QByteArray::number(t) + "', 0, 'Test " + QByteArray::number(t) + "', 'fps');\n";
    for (int d = 0; d < devices; ++d) {
        sql += "INSERT INTO device (name, os, gpu, architecture, image) VALUES ('Device "
            + QByteArray::number(d) + "', 'Linux', 'GPU " + QByteArray::number(d) + "', 'x64', 'd"
            + QByteArray::number(d) + ".png');\n";
        for (int k = 0; k < kResultsPerDevice; ++k)
            sql += "INSERT INTO result (device_id, test_id, score, fps) VALUES ("
                + QByteArray::number(d + 1) + ", " + QByteArray::number(testOf(d, k) + 1) + ", "
                + QByteArray::number(1000.0 + (d * 37 + k * 11) % 997, 'f', 2) + ", "
                + QByteArray::number(10 + k) + ");\n";
    }
    sql += "COMMIT;\n";
    return sql;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corventa"));
    QApplication::setOrganizationName(QStringLiteral("NorvaneLtd"));
    const int devices = argc > 1 ? atoi(argv[1]) : 2000;

    const QByteArray xml = makeXml(devices);
    QtUI::DatabaseManager* db = QtUI::DatabaseManager::instance();

    QElapsedTimer timer;
    timer.start();
    QSignalSpy done(db, SIGNAL(databaseInitialized()));
    QSignalSpy failed(db, SIGNAL(databaseInitFailed()));
    db->initFromXml(xml);
    while (done.isEmpty() && failed.isEmpty())
        done.wait(50);
    const double ours = timer.elapsed() / 1000.0;
    if (!failed.isEmpty()) {
        std::fprintf(stderr, "import failed\n");
        return 1;
    }

    QTemporaryDir dir;
    const QString sqlPath = dir.filePath("insert.sql");
    {
        QFile f(sqlPath);
        f.open(QIODevice::WriteOnly);
        f.write(makeSql(devices, db->statement(QStringLiteral("create_tables"))));
    }
    QProcess sqlite;
    sqlite.setStandardInputFile(sqlPath);
    timer.restart();
    sqlite.start(QStringLiteral("sqlite3"), {dir.filePath("reference.sqlite")});
    const bool ran = sqlite.waitForFinished(-1) && sqlite.exitCode() == 0;
    const double reference = timer.elapsed() / 1000.0;

    const int results = devices * kResultsPerDevice;
    std::printf("compare XML import: %d tests, %d devices, %d results\n", kTests, devices, results);
    std::printf("  ours (XML parse + import)   %8.3f s\n", ours);
    if (ran) {
        std::printf("  sqlite3 CLI, one transaction %8.3f s\n", reference);
        std::printf("  ratio ours / sqlite3        %8.2f (target: at most 2)\n", ours / reference);
    } else {
        std::printf("  sqlite3 CLI did not run: %s\n", qPrintable(sqlite.errorString()));
    }

    for (const char* filter : {"", "Device 1"}) {
        const int rounds = 20;
        int rows = 0;
        timer.restart();
        for (int i = 0; i < rounds; ++i)
            rows = db->resultsByTest(QStringLiteral("cl_test0"), 0, QString::fromUtf8(filter)).size();
        std::printf("  resultsByTest(\"cl_test0\", \"%s\"): %d rows, %.2f ms per query\n", filter, rows,
                    timer.elapsed() / double(rounds));
    }
    delete db;
    return 0;
}

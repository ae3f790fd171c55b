// Imports a generated compare XML of 100 tests x 2,000 devices x 50 results and prints the
// time beside the sqlite3 command-line tool inserting the same rows in one transaction, both
// measured in turns in the same run, and their ratio; then the peak memory that the import
// adds, for a quarter of the document, the whole and four times as much, each in a fresh
// process; then the time of a ranking query for one test with an empty and a non-empty search
// text; then how the import grows with the document, read from a file as the start-up reads
// it: the demo comparison data and a generated document of 400 devices, each at 1x, 10x and
// 100x its size, with the time per MB and each time over the 1x.
//
//   bench_comparedb [devices] [rounds] [demo compare XML]
#include "databasemanager.h"
#include "resourcehandler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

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

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Seconds from the start of an import until the manager answers; negative when it failed.
double importSeconds(QtUI::DatabaseManager* db, const std::function<void()>& start)
{
    QElapsedTimer timer;
    timer.start();
    QSignalSpy done(db, SIGNAL(databaseInitialized()));
    QSignalSpy failed(db, SIGNAL(databaseInitFailed()));
    start();
    while (done.isEmpty() && failed.isEmpty())
        done.wait(10);
    return failed.isEmpty() ? timer.nsecsElapsed() / 1e9 : -1.0;
}

double importSeconds(QtUI::DatabaseManager* db, const QByteArray& xml)
{
    return importSeconds(db, [db, &xml] { db->initFromXml(xml); });
}

// Seconds the sqlite3 tool takes for the script into a new file; negative when it did not run.
double sqliteSeconds(const QString& script, const QString& database, QString& why)
{
    QFile::remove(database);
    QProcess sqlite;
    sqlite.setStandardInputFile(script);
    QElapsedTimer timer;
    timer.start();
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), database});
    const bool ran = sqlite.waitForFinished(-1) && sqlite.exitStatus() == QProcess::NormalExit
        && sqlite.exitCode() == 0;
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!ran)
        why = sqlite.errorString() + QLatin1Char(' ') + QString::fromLocal8Bit(sqlite.readAllStandardError());
    return ran ? seconds : -1.0;
}

// The document with its list of devices written `times` over, each copy's device names marked
// with the copy's number, so that every copy adds devices of their own.
QByteArray repeatDevices(const QByteArray& xml, int times)
{
    const int from = xml.indexOf("<devices>");
    const int to = xml.lastIndexOf("</devices>");
    if (from < 0 || to < from)
        return QByteArray();
    const int start = from + int(strlen("<devices>"));
    const QByteArray devices = xml.mid(start, to - start);
    QByteArray out = xml.left(start);
    out.reserve(xml.size() + devices.size() * times);
    for (int copy = 0; copy < times; ++copy) {
        QByteArray marked = devices;
        out += copy == 0 ? marked : marked.replace("name=\"", "name=\"#" + QByteArray::number(copy) + " ");
    }
    out += xml.mid(to);
    return out;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Run in a process of its own: the memory that one import of the document adds at its peak.
int printImportPeak(int devices)
{
    const QByteArray xml = makeXml(devices);
    QtUI::DatabaseManager* db = QtUI::DatabaseManager::instance();
    db->loadStatements(); // the statements are loaded before the baseline, as the import does
    // Writing 5 resets the peak to what is resident now (Linux 4.0 and later).
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return 1;
    clear.close();
    const long before = statusKb("VmRSS");
    if (importSeconds(db, xml) < 0)
        return 1;
    const long peak = statusKb("VmHWM");
    delete db;
    std::printf("%ld\n", peak - before);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corventa"));
    QApplication::setOrganizationName(QStringLiteral("NorvaneLtd"));
    if (argc == 3 && std::strcmp(argv[1], "--import-peak") == 0)
        return printImportPeak(std::max(1, std::atoi(argv[2])));
    const int devices = argc > 1 ? std::max(4, std::atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    const QByteArray xml = makeXml(devices);
    QtUI::DatabaseManager* db = QtUI::DatabaseManager::instance();
    db->loadStatements();
    QTemporaryDir dir;
    const QString sqlPath = dir.filePath("insert.sql");
    {
        QFile f(sqlPath);
        if (!f.open(QIODevice::WriteOnly)
            || f.write(makeSql(devices, db->statement(QStringLiteral("create_tables")))) < 0)
            return 1;
    }

    const int results = devices * kResultsPerDevice;
    std::printf("compare XML import: %d tests, %d devices, %d results, %.1f MB of XML\n", kTests,
                devices, results, xml.size() / 1e6);
    std::vector<double> ours, reference, ratios;
    QString why;
    for (int round = 0; round < rounds; ++round) {
        const double import = importSeconds(db, xml);
        if (import < 0) {
            std::fprintf(stderr, "import failed\n");
            return 1;
        }
        const double tool = sqliteSeconds(sqlPath, dir.filePath("reference.sqlite"), why);
        if (tool < 0) {
            std::printf("  sqlite3 CLI did not run: %s\n", qPrintable(why));
            return 1;
        }
        ours.push_back(import);
        reference.push_back(tool);
        ratios.push_back(import / tool);
        std::printf("  round %d: ours %6.3f s, sqlite3 %6.3f s, ratio %5.2f\n", round + 1, import, tool,
                    import / tool);
    }
    const double bestOurs = *std::min_element(ours.begin(), ours.end());
    const double bestTool = *std::min_element(reference.begin(), reference.end());
    std::printf("  ours (XML parse + import), best   %8.3f s\n", bestOurs);
    std::printf("  sqlite3 CLI, one transaction, best %7.3f s\n", bestTool);
    std::printf("  ratio of the best times           %8.2f (target: at most 1.5)\n", bestOurs / bestTool);
    std::printf("  median of the round ratios        %8.2f\n", median(ratios));

    // Each measured in a fresh process, so memory kept from an earlier import does not hide it.
    for (const int n : {devices / 4, devices, devices * 4}) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--import-peak"), QString::number(n)});
        const bool ran = child.waitForFinished(-1) && child.exitCode() == 0;
        const QByteArray kb = child.readAllStandardOutput().trimmed();
        if (ran)
            std::printf("  peak memory of the import, %7d results: %6.1f MiB\n", n * kResultsPerDevice,
                        kb.toLong() / 1024.0);
        else
            std::printf("  peak memory of the import, %7d results: not measured\n", n * kResultsPerDevice);
    }

    for (const char* filter : {"", "Device 1"}) {
        const int queries = 20;
        int rows = 0;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < queries; ++i)
            rows = db->resultsByTest(QStringLiteral("cl_test0"), 0, QString::fromUtf8(filter)).size();
        std::printf("  resultsByTest(\"cl_test0\", \"%s\"): %d rows, %.2f ms per query\n", filter, rows,
                    timer.elapsed() / double(queries));
    }

    // Growth with the document's size: a linear import takes about ten times as long for ten
    // times the document.
    const QString demoPath = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(CORVENTA_DEMO_COMPARE_XML);
    QFile demoFile(demoPath);
    const QByteArray demo = demoFile.open(QIODevice::ReadOnly) ? demoFile.readAll() : QByteArray();
    struct Series
    {
        QString name;
        std::function<QByteArray(int)> document;
        int devices;
    };
    const int generatedDevices = 400;
    const std::vector<Series> series = {
        {QStringLiteral("demo comparison data (%1)").arg(demoPath), [&demo](int times) { return repeatDevices(demo, times); },
         int(demo.count("<device "))},
        {QStringLiteral("generated, %1 tests, %2 results a device").arg(kTests).arg(kResultsPerDevice),
         [](int times) { return makeXml(generatedDevices * times); }, generatedDevices},
    };
    std::printf("growth of the import, read from a file as the start-up reads it:\n");
    for (const Series& s : series) {
        std::printf("  %s\n", qPrintable(s.name));
        double first = 0;
        for (const int times : {1, 10, 100}) {
            const QByteArray doc = s.document(times);
            const QString path = dir.filePath("growth.xml");
            QFile f(path);
            if (doc.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(doc) != doc.size()) {
                std::printf("  %4dx: no document\n", times);
                break;
            }
            f.close();
            // The small documents are timed several times, the median taken.
            std::vector<double> runs;
            for (int run = 0; run < (times < 100 ? 5 : 1); ++run)
                runs.push_back(importSeconds(db, [db, &path] { db->initFromXmlFile(path); }));
            const double seconds = median(runs);
            if (*std::min_element(runs.begin(), runs.end()) < 0) {
                std::printf("  %4dx: import failed\n", times);
                break;
            }
            if (times == 1)
                first = seconds;
            std::printf("  %4dx %7d devices %8.2f MB %9.3f s %8.3f s/MB %8.1f times the 1x\n", times,
                        s.devices * times, doc.size() / 1e6, seconds, seconds / (doc.size() / 1e6), seconds / first);
            QFile::remove(path);
        }
    }
    delete db;
    return 0;
}

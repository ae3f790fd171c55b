#include "databaseloaderthread.h"
#include "databasemanager.h"
#include "heldfile.h"
#include "resourcehandler.h"
#include "threadcreationfails.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using QtUI::DatabaseManager;

namespace {

QString fixture(const char* name)
{
    return QStringLiteral(CORVENTA_RESULTS_TEST_DATA "/") + QLatin1String(name);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QStringList names(const QList<QSqlRecord>& records)
{
    QStringList out;
    for (const QSqlRecord& r : records)
        out << r.value(QStringLiteral("name")).toString();
    return out;
}

// Waits for the outcome of one initialisation: true for success, false for failure.
bool waitForInit(DatabaseManager* db, int timeoutMs = 30000)
{
    QSignalSpy ok(db, SIGNAL(databaseInitialized()));
    QSignalSpy failed(db, SIGNAL(databaseInitFailed()));
    for (int i = 0; i < timeoutMs / 100 && ok.isEmpty() && failed.isEmpty(); ++i)
        ok.wait(100);
    return !ok.isEmpty();
}

int scalar(DatabaseManager* db, const QString& sql)
{
    QSqlQuery q = db->query(sql);
    return q.next() ? q.value(0).toInt() : -1;
}

// The tests of the imported file as "string_id=name" pairs, NULL for a missing value.
QString storedTests(const QString& path)
{
    QString out = "cannot open";
    {
        QSqlDatabase file = QSqlDatabase::addDatabase("QSQLITE", "stored-tests");
        file.setDatabaseName(path);
        if (file.open()) {
            QSqlQuery q(file);
            q.exec("SELECT string_id, name FROM test ORDER BY _id");
            QStringList pairs;
            while (q.next()) {
                const auto text = [&](int i) { return q.value(i).isNull() ? QString("NULL") : q.value(i).toString(); };
                pairs << text(0) + "=" + text(1);
            }
            out = pairs.join(';');
        }
    }
    QSqlDatabase::removeDatabase("stored-tests");
    return out;
}

// What the code writes to std::cerr while it lives, line by line.
class ErrorOutput
{
public:
    ErrorOutput() : saved(std::cerr.rdbuf(text.rdbuf())) {}
    ~ErrorOutput() { std::cerr.rdbuf(saved); }
    QStringList lines() const
    {
        return QString::fromStdString(text.str()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    std::ostringstream text;
    std::streambuf* saved;
};

// The file that the program's manager imported into.
QString sqldbPath()
{
    return DatabaseManager::instance()->databasePath();
}

namespace limits = QtUI::CompareXmlLimits;

// The ways a compare XML reaches the import: a text, the bytes of a file, a file.
enum class Entry { Text, Bytes, File };

const char* entryName(Entry entry)
{
    return entry == Entry::Text ? "text" : entry == Entry::Bytes ? "bytes" : "file";
}

// Starts the import of a document through one entry; the text entry is handed `text`, the
// document as its reader would decode it. The file is written in `dir`.
bool startImport(DatabaseManager* db, Entry entry, const QByteArray& bytes, const QString& text, const QTemporaryDir& dir)
{
    switch (entry) {
    case Entry::Text:
        db->initFromXml(text);
        return true;
    case Entry::Bytes:
        db->initFromXml(bytes);
        return true;
    case Entry::File: {
        QFile f(dir.filePath("compare.xml"));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
        f.close();
        db->initFromXmlFile(f.fileName());
        return true;
    }
    }
    return false;
}

// A compare XML of `devices` devices with `results` results each, in ASCII.
QByteArray generatedXml(int devices, int results)
{
    QByteArray xml = "<?xml version=\"1.0\"?><c><d><tests><t string_id=\"t\" name=\"T\" metric=\"fps\"/></tests><devices>";
    for (int d = 0; d < devices; ++d) {
        xml += "<x name=\"device " + QByteArray::number(d) + "\" os=\"Linux\">";
        for (int r = 0; r < results; ++r)
            xml += "<r test=\"t\" value=\"" + QByteArray::number(d + r) + "\" fps=\"1\"/>";
        xml += "</x>";
    }
    return xml + "</devices></d></c>";
}

QStringList deviceNames(DatabaseManager* db)
{
    QStringList out;
    QSqlQuery q = db->query("SELECT name FROM device ORDER BY _id");
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Hostile compare documents, written piece by piece to a file as the synchronised data would
// bring them. Each begins with one test, so a document that is not refused imports it.
enum class Hostile { Deep, LinearBombInAttribute, LinearBombInText, ExponentialBomb, LongComment };

bool writeHostile(Hostile kind, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray head = "<c><d><tests><t string_id=\"a\"/></tests><devices><x name=\"n\">";
    const QByteArray tail = "</x></devices></d></c>";
    const auto repeat = [&f](const QByteArray& piece, qint64 times) {
        const QByteArray block = piece.repeated(int(qMax<qint64>(1, qMin<qint64>(times, (1 << 16) / piece.size()))));
        const qint64 perBlock = block.size() / piece.size();
        for (qint64 done = 0; done < times;) {
            const qint64 n = qMin(perBlock, times - done);
            f.write(block.constData(), n * piece.size());
            done += n;
        }
    };
    const QByteArray entity = "<!DOCTYPE c [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>";
    // References enough to pass the expansion bound, or many thousands where the bound is
    // not the point.
    const qint64 references = limits::kMaxExpansionChars / 4000 + 2;
    switch (kind) {
    case Hostile::Deep:
        f.write(head);
        repeat("<e>", 100000);
        repeat("</e>", 100000);
        f.write(tail);
        break;
    case Hostile::LinearBombInAttribute:
        f.write(entity + head + "<r test=\"");
        repeat("&e;", 100000);
        f.write("\"/>" + tail);
        break;
    case Hostile::LinearBombInText:
        // Each text within its bound, together past the expansion's.
        f.write(entity + head);
        repeat("<r>&e;</r>", references);
        f.write(tail);
        break;
    case Hostile::ExponentialBomb: {
        QByteArray dtd = "<!DOCTYPE c [<!ENTITY l0 \"lol\">";
        for (int i = 1; i < 10; ++i)
            dtd += "<!ENTITY l" + QByteArray::number(i) + " \"" + QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
        f.write(dtd + "]>" + head + "<r>&l9;</r>" + tail);
        break;
    }
    case Hostile::LongComment:
        f.write(head + "<!--");
        repeat("<", limits::kMaxPieceChars + 1);
        f.write("-->" + tail);
        break;
    }
    return f.error() == QFile::NoError;
}

// What a bound of the compare XML measures: the nesting of elements, the characters of one
// piece of each kind, the expansions of entities, their nesting, the whole document.
enum class Bound { Depth, StartTag, EndTag, Text, Comment, CData, Instruction, Declaration, TagWithEntities,
                   Expansion, EntityNesting, Document };

// `length` characters of `pattern` over and over.
QByteArray filler(const QByteArray& pattern, qint64 length)
{
    QByteArray out = pattern.repeated(int(length / pattern.size() + 1));
    out.truncate(int(length));
    return out;
}

// A whole compare XML of one test and one device in which the bound's measure is exactly
// `size`, so that only that bound can refuse it. The pieces hold the characters that end
// other pieces ('>', '-', ']', quotes), so a piece cut short is seen. `nameLength` is the
// length of the device's name as the import stores it.
bool writeAtBound(Bound bound, qint64 size, const QString& path, int& nameLength)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray x4096 = QByteArray(4096, 'x');
    QByteArray dtd;
    if (bound == Bound::TagWithEntities || bound == Bound::Expansion)
        dtd = "<!DOCTYPE c [<!ENTITY e \"" + x4096 + "\"><!ENTITY o \"o\">]>";
    if (bound == Bound::EntityNesting) {
        dtd = "<!DOCTYPE c [<!ENTITY e1 \"x\">";
        for (qint64 i = 2; i <= size; ++i)
            dtd += "<!ENTITY e" + QByteArray::number(i) + " \"&e" + QByteArray::number(i - 1) + ";\">";
        dtd += "]>";
    }
    if (bound == Bound::Declaration) {
        const QByteArray start = "<!ATTLIST t name CDATA '";
        dtd = "<!DOCTYPE c [" + start + filler("a\">", size - start.size() - 2) + "'>]>";
    }
    const QByteArray head = dtd + "<c><d><tests><t string_id=\"a\"/></tests><devices>";
    const QByteArray tail = "</x></devices></d></c>";
    QByteArray name = "n";
    if (bound == Bound::StartTag)
        name = filler("n>'", size - 11);
    if (bound == Bound::TagWithEntities)
        name = QByteArray("&e;").repeated(128) + filler("n>'", size - 11 - 128 * 4096);
    nameLength = bound == Bound::StartTag || bound == Bound::TagWithEntities ? int(size - 11) : 1;
    const QByteArray device = "<x name=\"" + name + "\">";
    f.write(head + device);
    switch (bound) {
    case Bound::Depth:
        // The device is the fourth level.
        f.write(QByteArray("<e>").repeated(int(size - 4)) + QByteArray("</e>").repeated(int(size - 4)));
        break;
    case Bound::EndTag:
        f.write("<r></r" + QByteArray(int(size - 4), ' ') + ">");
        break;
    case Bound::Text:
        f.write("<r>" + filler("t>'\"", size) + "</r>");
        break;
    case Bound::Comment: {
        QByteArray text = filler("c>-", size - 7);
        if (text.endsWith('-'))
            text[text.size() - 1] = 'c';
        f.write("<!--" + text + "-->");
        break;
    }
    case Bound::CData:
        f.write("<![CDATA[" + filler("]>c", size - 12) + "]]>");
        break;
    case Bound::Instruction:
        f.write("<?p " + filler("i>", size - 6) + "?>");
        break;
    case Bound::Expansion:
        f.write(QByteArray("<r>&e;</r>").repeated(int(size / 4096)) + QByteArray("<r>&o;</r>").repeated(int(size % 4096)));
        break;
    case Bound::EntityNesting:
        f.write("<r>&e" + QByteArray::number(size) + ";</r>");
        break;
    case Bound::Document: {
        // Texts within their own bound, then line feeds after the document element up to the
        // exact size: one past the bound, the parser would have read a whole document.
        qint64 left = size - head.size() - device.size() - tail.size();
        const QByteArray text = "<p>" + filler("d>", limits::kMaxPieceChars / 2) + "</p>";
        for (; left > text.size(); left -= text.size())
            f.write(text);
        f.write(tail + QByteArray(int(left), '\n'));
        return f.error() == QFile::NoError;
    }
    case Bound::StartTag:
    case Bound::TagWithEntities:
    case Bound::Declaration:
        break;
    }
    f.write(tail);
    return f.error() == QFile::NoError;
}

} // namespace

// Another client, a process of its own, that holds the file at path locked (as a client holds
// its database) until it is killed; it dies with the test too.
pid_t holdLocked(const QByteArray& path)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0644);
        const char held = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
        (void)!::write(ready[1], &held, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    const bool told = pid > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
    ::close(ready[0]);
    if (pid > 0 && !told) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

void endHolder(pid_t pid)
{
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// The compare XML of one client: its own devices, each with one result of the test "t".
QString clientXml(int client, int devices)
{
    QString xml = "<c><d><tests><t string_id=\"t\" name=\"T\" metric=\"fps\"/></tests><devices>";
    for (int d = 0; d < devices; ++d)
        xml += QString("<x name=\"client %1 device %2\"><r test=\"t\" value=\"%3\" fps=\"1\"/></x>")
                   .arg(client)
                   .arg(d)
                   .arg(devices - d);
    return xml + "</devices></d></c>";
}

QStringList clientDevices(int client, int devices)
{
    QStringList names;
    for (int d = 0; d < devices; ++d)
        names << QString("client %1 device %2").arg(client).arg(d);
    return names;
}

Q_DECLARE_METATYPE(Hostile)
Q_DECLARE_METATYPE(Bound)
Q_DECLARE_METATYPE(Entry)

class TestDatabaseManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Corventa"));
        QCoreApplication::setOrganizationName(QStringLiteral("NorvaneLtd"));
        QtUI::ResourceHandler::instance();
    }

    void cleanup()
    {
        delete DatabaseManager::instance();
    }

    void parseStatements_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected"); // name=body pairs in name order

        QTest::newRow("line feeds removed, blanks kept")
            << "[a]\nSELECT 1\n FROM t\n\tWHERE x\n" << QStringList{"a=SELECT 1 FROM t\tWHERE x"};
        QTest::newRow("later section of a name wins") << "[a]\none\n[a]\ntwo\n" << QStringList{"a=two"};
        QTest::newRow("last section runs to the end") << "[a]\nx\n[b]\ny\nz" << QStringList{"a=x", "b=yz"};
        QTest::newRow("no sections") << "SELECT 1" << QStringList{};
        QTest::newRow("header without body") << "[a]" << QStringList{"a="};
    }

    void parseStatements()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        const QMap<QString, QString> parsed = DatabaseManager::parseStatements(text);
        QStringList got;
        for (auto it = parsed.constBegin(); it != parsed.constEnd(); ++it)
            got << it.key() + QLatin1Char('=') + it.value();
        QCOMPARE(got, expected);
    }

    void builtInStatementsAreComplete()
    {
        DatabaseManager* db = DatabaseManager::instance();
        db->loadStatements();
        for (const char* name : {"create_tables", "index_devices_by_name", "results_by_test", "results_by_device",
                                 "metric_by_test_key", "key_by_test_id", "key_by_device_name",
                                 "insert_device", "insert_test", "insert_result"}) {
            const QString text = db->statement(QLatin1String(name));
            QVERIFY2(!text.isEmpty(), name);
            QVERIFY2(!text.contains(QLatin1Char('\n')), name);
        }
        QCOMPARE(db->statement(QStringLiteral("create_tables")).count(QLatin1Char(';')), 6);
        QVERIFY(db->statement(QStringLiteral("no_such_statement")).isNull());
    }

    void staticHelpers()
    {
        QCOMPARE(DatabaseManager::sqlNumber(QString()), QStringLiteral("NULL"));
        QCOMPARE(DatabaseManager::sqlNumber(QStringLiteral("")), QStringLiteral(""));
        QCOMPARE(DatabaseManager::sqlNumber(QStringLiteral("3")), QStringLiteral("3"));
        QCOMPARE(DatabaseManager::sqlToInt(QStringLiteral("NULL")), -1);
        QCOMPARE(DatabaseManager::sqlToInt(QStringLiteral("12")), 12);
        QCOMPARE(DatabaseManager::sqlToInt(QStringLiteral("abc")), 0);
        QCOMPARE(DatabaseManager::sqlInt(-1), QStringLiteral("NULL"));
        QCOMPARE(DatabaseManager::sqlInt(4), QStringLiteral("4"));
        QCOMPARE(DatabaseManager::zeroIfEmpty(QString()), QStringLiteral("0"));
        QCOMPARE(DatabaseManager::zeroIfEmpty(QStringLiteral("")), QStringLiteral("0"));
        QCOMPARE(DatabaseManager::zeroIfEmpty(QStringLiteral("5")), QStringLiteral("5"));
    }

    void xmlImportAndQueries()
    {
        DatabaseManager* db = DatabaseManager::instance();
        QVERIFY(!db->initialized());
        db->initFromXml(QString::fromUtf8(readAll(fixture("compare.xml"))));
        QVERIFY(waitForInit(db));
        QVERIFY(db->initialized());
        QVERIFY(QFile::exists(db->databasePath()));
        QCOMPARE(QFileInfo(db->databasePath()).absolutePath(),
                 QFileInfo(QtUI::ResourceHandler::instance()->outputPath()).absoluteFilePath());
        QVERIFY(QFileInfo(db->databasePath()).fileName().startsWith(".sqldb-"));

        // The duplicate test pair fails on its own; the empty fps result is not stored.
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM test"), 3);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM device"), 5);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM result"), 7);

        // Highest score first, a NULL score last; hostile names are plain data.
        QCOMPARE(names(db->resultsByTest("cl_facedetect", 0, "")),
                 (QStringList{"x'); DROP TABLE result;--", "Alpha GPU", "50% off", "beta_cpu"}));
        const QList<QSqlRecord> all = db->resultsByTest("cl_facedetect", 0, "");
        QCOMPARE(all.at(1).value("score").toDouble(), 120.5);
        QCOMPARE(all.at(1).value("fps").toDouble(), 30.0);
        QCOMPARE(all.at(1).value("metric").toString(), QStringLiteral("fps"));
        QCOMPARE(all.at(1).value("image").toString(), QStringLiteral("alpha.png"));
        QVERIFY(all.at(3).value("score").isNull());

        struct Filter { const char* text; QStringList expected; };
        const Filter filters[] = {
            {"alpha", {"Alpha GPU"}},                     // ASCII letters match in any case
            {"%", {"x'); DROP TABLE result;--", "Alpha GPU", "50% off", "beta_cpu"}},
            {"a_c", {"beta_cpu"}},                        // "_" stands for one character
            {"50%", {"50% off"}},
            {"x'); DROP TABLE result;--", {"x'); DROP TABLE result;--"}},
            {"nobody", {}},
        };
        for (const Filter& f : filters)
            QCOMPARE(names(db->resultsByTest("cl_facedetect", 0, QString::fromUtf8(f.text))), f.expected);
        // A search past the bound (past SQLite's longest pattern in bytes) narrows by its start,
        // not cut inside a character; one at the bound is taken whole.
        const int bound = DatabaseManager::kMaxSearchLength;
        const QString euros(40000, QChar(0x20ac));
        QCOMPARE(names(db->resultsByTest("cl_facedetect", 0, "alpha" + QString(bound - 5, '%') + euros)),
                 QStringList{"Alpha GPU"});
        QCOMPARE(names(db->resultsByTest("cl_facedetect", 0, "a_c" + QString(bound - 3, '%') + euros)),
                 QStringList{"beta_cpu"});
        QCOMPARE(names(db->resultsByTest("cl_facedetect", 0, "alpha" + QString(bound - 6, '%') + "x")), QStringList());
        const QString clef = QString::fromUtf8("\xf0\x9d\x84\x9e");
        QCOMPARE(DatabaseManager::boundedSearch(QString(bound - 1, 'a') + clef), QString(bound - 1, 'a'));
        QCOMPARE(DatabaseManager::boundedSearch(QString(bound - 2, 'a') + clef + "b"), QString(bound - 2, 'a') + clef);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM result"), 7);

        QVERIFY(db->resultsByTest("cl_facedetect", -1, "").isEmpty());
        QVERIFY(db->resultsByTest("cl_missing", 0, "").isEmpty());
        QCOMPARE(db->metricByTestId("cl_facedetect", -1), QStringLiteral("NULL"));
        QCOMPARE(db->metricByTestId("cl_missing", 0), QStringLiteral("NULL"));
        QCOMPARE(db->metricByTestId("cl_facedetect", 0), QStringLiteral("fps"));
        QCOMPARE(db->metricByTestId("cl_oceanfft", 0), QStringLiteral("frames"));
        QCOMPARE(db->metricByTestId("cl_particle", 1), QStringLiteral(""));
        QCOMPARE(db->keyByDeviceName("nobody"), QStringLiteral("NULL"));
        QCOMPARE(db->keyByTestId("x' OR '1'='1", "0"), QStringLiteral("NULL"));

        // Both "Alpha GPU" devices' results belong to the first of that name; the result of an
        // unknown test is stored but never joined.
        const QList<QSqlRecord> alpha = db->resultsByDevice("Alpha GPU");
        QStringList tests;
        for (const QSqlRecord& r : alpha)
            tests << r.value("string_id").toString() + "/" + r.value("subresult_id").toString();
        tests.sort();
        QCOMPARE(tests, (QStringList{"cl_facedetect/0", "cl_oceanfft/0", "cl_particle/1"}));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM result WHERE test_id IS NULL"), 1);

        // Values bound as parameters, never pasted into the statement.
        QVERIFY(db->exec("INSERT INTO device (name) VALUES (?)", {QStringLiteral("a'); DROP TABLE device;--")}));
        QCOMPARE(db->keyByDeviceName("a'); DROP TABLE device;--") != "NULL", true);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM device"), 6);
        QVERIFY(!db->exec("SELECT * FROM no_such_table"));
    }

    void xmlDecodedFromItsOwnDeclaration()
    {
        const QByteArray latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                  "<c><d><tests><t string_id=\"t1\" name=\"n\" metric=\"m\"/></tests>"
                                  "<devices><dev name=\"Caf\xe9\"><r test=\"t1\" value=\"1\"/></dev>"
                                  "</devices></d></c>";
        DatabaseManager* db = DatabaseManager::instance();
        db->initFromXml(latin1);
        QVERIFY(waitForInit(db));
        QCOMPARE(names(db->resultsByTest("t1", 0, "")), QStringList{QString::fromUtf8("Caf\xc3\xa9")});
    }

    void xmlShapesThatImportNothing_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("tests");
        QTest::addColumn<int>("devices");
        QTest::newRow("only a test list") << "<c><d><tests><t string_id=\"a\"/></tests></d></c>" << 1 << 0;
        QTest::newRow("empty data") << "<c><d/></c>" << 0 << 0;
        QTest::newRow("empty document element") << "<c/>" << 0 << 0;
    }

    void xmlShapesThatImportNothing()
    {
        QFETCH(QString, xml);
        QFETCH(int, tests);
        QFETCH(int, devices);
        DatabaseManager* db = DatabaseManager::instance();
        db->initFromXml(xml);
        QVERIFY(waitForInit(db));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM test"), tests);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM device"), devices);
    }

    void importReportsOnlyWhatAParsedDocumentFails_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("imported");
        QTest::addColumn<QStringList>("reports");
        const QString failing = "<c><d><tests><t string_id=\"a\"/><t string_id=\"a\"/></tests><devices>"
                                "<x name=\"n\"><r test=\"a\" value=\"\"/><r test=\"a\" fps=\"1\"/></x>";
        const QString insertTest = "[DatabaseManager] Cannot execute query: INSERT INTO test (string_id, "
                                   "subresult_id, name, metric) VALUES (?, ?, ?, ?)";
        const QString insertResult = "[DatabaseManager] Cannot execute query: INSERT INTO result (device_id, "
                                     "test_id, score, fps) VALUES (?, ?, ?, ?)";
        QTest::newRow("failed elements in document order")
            << failing + "</devices></d></c>" << true
            << QStringList{insertTest + "UNIQUE constraint failed: test.string_id, test.subresult_id Unable to fetch row",
                           insertResult + "a numeric attribute is empty or not a number"};
        QTest::newRow("failed elements, then the document breaks off")
            << failing << false << QStringList{"[DatabaseManager] : Error on parsing XML: unexpected end of file"};
        QTest::newRow("tags that do not match")
            << "<c><d></e></c>" << false << QStringList{"[DatabaseManager] : Error on parsing XML: tag mismatch"};
    }

    void importReportsOnlyWhatAParsedDocumentFails()
    {
        QFETCH(QString, xml);
        QFETCH(bool, imported);
        QFETCH(QStringList, reports);
        DatabaseManager* db = DatabaseManager::instance();
        ErrorOutput errors;
        db->initFromXml(xml);
        QCOMPARE(waitForInit(db), imported);
        QCOMPARE(errors.lines(), reports);
        // A document that does not parse leaves the tables empty.
        QCOMPARE(storedTests(sqldbPath()), imported ? QString("a=NULL") : QString());
    }

    // Documents read the way QDomDocument reads them, from bytes or from a text.
    void documentsReadAsQtXmlReadsThem_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("asText");
        QTest::addColumn<QString>("tests");
        QTest::addColumn<int>("results");
        QTest::addColumn<int>("devices");
        QTest::newRow("white space in a value is kept")
            << QByteArray("<c><d><tests><t string_id='a\tb' name='x\ny  z'/></tests></d></c>") << false
            << "a\tb=x\ny  z" << 0 << 0;
        QTest::newRow("of a repeated attribute the last counts")
            << QByteArray("<c><d><tests><t string_id='a' string_id='b'/></tests><devices>"
                          "<x name='n'><r test='a' test='b' value='1' value='2'/></x></devices></d></c>")
            << false << "b=NULL" << 1 << 1;
        QTest::newRow("an undeclared entity reads as nothing")
            << QByteArray("<c><d><tests><t string_id='&nbsp;' name='&amp;&#65;'/></tests></d></c>") << false
            << "=&A" << 0 << 0;
        QTest::newRow("declared defaults are not applied")
            << QByteArray("<!DOCTYPE c [<!ATTLIST t name CDATA 'dflt'><!ENTITY e 'E'>]>"
                          "<c><d><tests><t string_id='&e;'/></tests></d></c>")
            << false << "E=NULL" << 0 << 0;
        // Were it fetched, the fixture's tests would be imported with the one of the document.
        QTest::newRow("an external entity is never fetched")
            << QByteArray("<!DOCTYPE c [<!ENTITY x SYSTEM \"file://" CORVENTA_RESULTS_TEST_DATA "/compare.xml\">]>"
                          "<c><d><tests>&x;<t string_id='a'/></tests></d></c>")
            << false << "a=NULL" << 0 << 0;
        QTest::newRow("an unknown encoding reads as UTF-8")
            << QByteArray("<?xml version='1.0' encoding='no-such-code'?><c><d><tests><t string_id='\xc3\xa9'/>"
                          "</tests></d></c>")
            << false << QString::fromUtf8("\xc3\xa9=NULL") << 0 << 0;
        QTest::newRow("a text is read as it stands, whatever its declaration")
            << QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?><c><d><tests><t string_id='\xc3\xa9'/>"
                          "</tests></d></c>")
            << true << QString::fromUtf8("\xc3\xa9=NULL") << 0 << 0;
        QTest::newRow("comments, text and other elements are passed over")
            << QByteArray("<c><!--x--><?p q?><d> t <tests><!--y--><t string_id='a'/>text<?z?><t string_id='b'/>"
                          "</tests><![CDATA[x]]><devices><x name='n'>q<r test='a'/><r><deep value=''/></r></x>"
                          "</devices><extra><x name='no'/></extra></d><d2><t string_id='no'/></d2></c>")
            << false << "a=NULL;b=NULL" << 2 << 1;
    }

    void documentsReadAsQtXmlReadsThem()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, asText);
        QFETCH(QString, tests);
        QFETCH(int, results);
        QFETCH(int, devices);
        DatabaseManager* db = DatabaseManager::instance();
        if (asText)
            db->initFromXml(QString::fromUtf8(xml));
        else
            db->initFromXml(xml);
        QVERIFY(waitForInit(db));
        QCOMPARE(storedTests(sqldbPath()), tests);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM result"), results);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM device"), devices);
    }

    // Documents too deep, too long or that expand too far are refused whole, before they can
    // exhaust the loader's stack or memory, and the start-up hears of a failure.
    void hostileDocumentsAreRefused_data()
    {
        QTest::addColumn<Hostile>("kind");
        QTest::addColumn<QString>("report");
        const QString refused = "[DatabaseManager] : XML refused: ";
        const QString deep = refused + QString("elements nest deeper than %1 levels").arg(limits::kMaxDepth);
        const QString expands = refused + QString("entities expand to more than %1 characters").arg(limits::kMaxExpansionChars);
        const QString piece = refused + QString("a tag, text or declaration is longer than %1 characters").arg(limits::kMaxPieceChars);
        QTest::newRow("nested 100000 deep") << Hostile::Deep << deep;
        QTest::newRow("long entity used 100000 times in an attribute") << Hostile::LinearBombInAttribute << piece;
        QTest::newRow("long entity used past the bound in texts") << Hostile::LinearBombInText << expands;
        // The parser's own bound on one entity refuses this one first.
        QTest::newRow("entities of entities (billion laughs)")
            << Hostile::ExponentialBomb
            << "[DatabaseManager] : Error on parsing XML: The XML entity \"l4\" expands to a string that is too large "
               "to process (30000 characters > 4096).";
        QTest::newRow("comment of '<' past the bound") << Hostile::LongComment << piece;
    }

    void hostileDocumentsAreRefused()
    {
        QFETCH(Hostile, kind);
        QFETCH(QString, report);
        QTemporaryDir dir;
        const QString path = dir.filePath("compare.xml");
        QVERIFY(writeHostile(kind, path));
        DatabaseManager* db = DatabaseManager::instance();
        ErrorOutput errors;
        db->initFromXmlFile(path);
        QVERIFY(!waitForInit(db));
        QVERIFY(!db->initialized());
        QCOMPARE(errors.lines(), QStringList{report});
        // Nothing of the document is stored, not even the test before the part refused.
        QCOMPARE(storedTests(sqldbPath()), QString());
    }

    // Each bound at its stated number, and one past it: at the bound the document imports
    // whole; one past, it is refused with that bound's reason and nothing of it is stored.
    void boundsRefuseJustPastTheirNumbers_data()
    {
        QTest::addColumn<Bound>("bound");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("refusal"); // null: the document imports
        const QString piece = QString("a tag, text or declaration is longer than %1 characters").arg(limits::kMaxPieceChars);
        const struct
        {
            const char* name;
            Bound bound;
            qint64 limit;
            QString reason;
        } bounds[] = {
            {"elements nested", Bound::Depth, limits::kMaxDepth,
             QString("elements nest deeper than %1 levels").arg(limits::kMaxDepth)},
            {"start tag", Bound::StartTag, limits::kMaxPieceChars, piece},
            {"end tag", Bound::EndTag, limits::kMaxPieceChars, piece},
            {"text", Bound::Text, limits::kMaxPieceChars, piece},
            {"comment", Bound::Comment, limits::kMaxPieceChars, piece},
            {"CDATA section", Bound::CData, limits::kMaxPieceChars, piece},
            {"processing instruction", Bound::Instruction, limits::kMaxPieceChars, piece},
            {"declaration", Bound::Declaration, limits::kMaxPieceChars, piece},
            {"start tag with entities expanded", Bound::TagWithEntities, limits::kMaxPieceChars, piece},
            {"entity expansions", Bound::Expansion, limits::kMaxExpansionChars,
             QString("entities expand to more than %1 characters").arg(limits::kMaxExpansionChars)},
            {"entities nested", Bound::EntityNesting, limits::kMaxEntityNesting,
             QString("entities nest deeper than %1 levels").arg(limits::kMaxEntityNesting)},
            {"document", Bound::Document, limits::kMaxDocumentChars,
             QString("the document is longer than %1 characters").arg(limits::kMaxDocumentChars)},
        };
        for (const auto& b : bounds) {
            QTest::newRow(QByteArray(b.name) + " at the bound") << b.bound << b.limit << QString();
            QTest::newRow(QByteArray(b.name) + " one past the bound") << b.bound << b.limit + 1 << b.reason;
        }
    }

    void boundsRefuseJustPastTheirNumbers()
    {
        QFETCH(Bound, bound);
        QFETCH(qint64, size);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString path = dir.filePath("compare.xml");
        int nameLength = 0;
        QVERIFY(writeAtBound(bound, size, path, nameLength));
        DatabaseManager* db = DatabaseManager::instance();
        ErrorOutput errors;
        db->initFromXmlFile(path);
        // The document rows read 256 MiB; the wait is long only for a busy machine.
        const bool imported = waitForInit(db, 240000);
        QFile::remove(path);
        if (refusal.isNull()) {
            QVERIFY2(imported, qPrintable(errors.lines().join('\n')));
            QCOMPARE(storedTests(sqldbPath()), QString("a=NULL"));
            QCOMPARE(scalar(db, "SELECT LENGTH(name) FROM device"), nameLength);
        } else {
            QVERIFY(!imported);
            QCOMPARE(errors.lines(), QStringList{"[DatabaseManager] : XML refused: " + refusal});
            QCOMPARE(storedTests(sqldbPath()), QString());
        }
    }

    // The import reads a file 64 KiB at a time and decodes each piece as the document declares:
    // the encoding holds past the first piece, and a character whose bytes two pieces share
    // arrives whole. The text entry, handed the decoded document, keeps every character too.
    void charactersHoldAcrossThePiecesOfAStream_data()
    {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        const int piece = 64 * 1024;
        const QByteArray head = "<c><d><tests><t string_id=\"t\"/></tests><devices>";
        const QByteArray tail = "</devices></d></c>";

        // Latin-1: names of characters above 127 in every piece, the last ones past the third.
        QByteArray latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + head;
        QStringList latin1Names;
        for (int i = 0; latin1.size() < 3 * piece + 1000; ++i) {
            latin1 += "<x name=\"Caf\xe9 \xfc\xdf\xff " + QByteArray::number(i) + "\"/>";
            latin1Names << QString::fromUtf8("Caf\xc3\xa9 \xc3\xbc\xc3\x9f\xc3\xbf ") + QString::number(i);
        }
        latin1 += tail;

        // UTF-8: at the end of each piece a character of two, three or four bytes begins one,
        // two or three bytes before the next piece.
        QByteArray utf8 = head;
        QStringList utf8Names;
        const struct
        {
            const char* character;
            int before; // bytes of it in the earlier piece
        } splits[] = {{"\xc3\xa9", 1}, {"\xe2\x82\xac", 1}, {"\xe2\x82\xac", 2},
                      {"\xf0\x9f\x98\x80", 1}, {"\xf0\x9f\x98\x80", 2}, {"\xf0\x9f\x98\x80", 3}};
        int boundary = piece;
        for (const auto& split : splits) {
            const QByteArray open = "<x name=\"";
            const QByteArray name = QByteArray(boundary - split.before - utf8.size() - open.size(), 'n') + split.character;
            utf8 += open + name + "\"/>";
            utf8Names << QString::fromUtf8(name);
            boundary += piece;
        }
        utf8 += tail;

        for (const Entry entry : {Entry::Text, Entry::Bytes, Entry::File}) {
            QTest::newRow(QByteArray("Latin-1 past three pieces, ") + entryName(entry))
                << entry << latin1 << QString::fromLatin1(latin1) << latin1Names;
            QTest::newRow(QByteArray("UTF-8 characters across piece boundaries, ") + entryName(entry))
                << entry << utf8 << QString::fromUtf8(utf8) << utf8Names;
        }
    }

    void charactersHoldAcrossThePiecesOfAStream()
    {
        QFETCH(Entry, entry);
        QFETCH(QByteArray, xml);
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        DatabaseManager* db = DatabaseManager::instance();
        QTemporaryDir dir;
        QVERIFY(startImport(db, entry, xml, text, dir));
        QVERIFY(waitForInit(db));
        const QStringList stored = deviceNames(db);
        QCOMPARE(stored.size(), names.size());
        for (int i = 0; i < names.size(); ++i)
            QVERIFY2(stored.at(i) == names.at(i), qPrintable(QString("device %1: %2").arg(i).arg(stored.at(i).right(8))));
    }

    // An import says how far it has read, in its entry's own measure: characters of a text,
    // bytes of bytes or of a file, from the start to the whole.
    void importTellsHowFarItHasRead_data()
    {
        QTest::addColumn<Entry>("entry");
        for (const Entry entry : {Entry::Text, Entry::Bytes, Entry::File})
            QTest::newRow(entryName(entry)) << entry;
    }

    void importTellsHowFarItHasRead()
    {
        QFETCH(Entry, entry);
        const QByteArray xml = generatedXml(2000, 5) + "<!-- \xc3\xa9\xc3\xa9 -->";
        const QString text = QString::fromUtf8(xml);
        const qint64 total = entry == Entry::Text ? text.size() : xml.size();
        DatabaseManager* db = DatabaseManager::instance();
        QSignalSpy progress(db, SIGNAL(importProgress(qint64, qint64)));
        QTemporaryDir dir;
        QVERIFY(startImport(db, entry, xml, text, dir));
        QVERIFY(waitForInit(db));
        QCoreApplication::processEvents();
        // Every 4096 characters, over a document of 400 kB.
        QVERIFY2(progress.size() > 90, qPrintable(QString::number(progress.size())));
        qint64 before = -1;
        for (const QList<QVariant>& report : progress) {
            QCOMPARE(report.at(1).toLongLong(), total);
            QVERIFY(report.at(0).toLongLong() > before);
            before = report.at(0).toLongLong();
        }
        QVERIFY(progress.first().at(0).toLongLong() < total / 20);
        QCOMPARE(progress.last().at(0).toLongLong(), total);
    }

    // The import looks up every device by its name and the tests of results by their ids, and
    // the compare page ranks and duels by test and by device: in the imported file none of
    // these reads a table through, so the import's work grows with the document, not with its
    // square.
    void lookupsSearchAnIndex_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QVariantList>("values");
        QTest::newRow("device by name") << "key_by_device_name" << QVariantList{"device 7"};
        QTest::newRow("test by id") << "key_by_test_id" << QVariantList{"t", 0};
        QTest::newRow("ranking of a test") << "results_by_test" << QVariantList{1, "%7%"};
        QTest::newRow("results of a device") << "results_by_device" << QVariantList{7};
    }

    void lookupsSearchAnIndex()
    {
        QFETCH(QString, statement);
        QFETCH(QVariantList, values);
        DatabaseManager* db = DatabaseManager::instance();
        db->initFromXml(generatedXml(50, 2));
        QVERIFY(waitForInit(db));
        QSqlQuery plan = db->query("EXPLAIN QUERY PLAN " + db->statement(statement), values);
        QStringList steps;
        while (plan.next())
            steps << plan.value("detail").toString();
        QVERIFY(!steps.isEmpty());
        for (const QString& step : steps)
            QVERIFY2(!step.startsWith("SCAN"), qPrintable(steps.join(" / ")));
    }

    void unreadableXmlFileFails()
    {
        DatabaseManager* db = DatabaseManager::instance();
        ErrorOutput errors;
        db->initFromXmlFile(QTemporaryDir().filePath("missing.xml"));
        QVERIFY(!waitForInit(db));
        QCOMPARE(errors.lines().size(), 1);
        QVERIFY(errors.lines().at(0).startsWith("[DatabaseManager] from XML: Cannot read "));
    }

    // A score or frame rate that is not finite, or beyond what a number holds, is no score: the
    // result is stored without it and ranks after every real score.
    void scoresThatAreNoNumbers_data()
    {
        QTest::addColumn<QString>("number");
        for (const char* text : {"inf", "-INF", "nan", "1e999", "-1e999"})
            QTest::newRow(text) << text;
    }

    void scoresThatAreNoNumbers()
    {
        QFETCH(QString, number);
        DatabaseManager* db = DatabaseManager::instance();
        db->initFromXml(QString("<c><d><tests><t string_id=\"t\"/></tests><devices>"
                                "<x name=\"odd\"><r test=\"t\" value=\"%1\" fps=\"%1\"/></x>"
                                "<x name=\"real\"><r test=\"t\" value=\"2.5\" fps=\"30\"/></x>"
                                "</devices></d></c>").arg(number));
        QVERIFY(waitForInit(db));
        const QList<QSqlRecord> ranking = db->resultsByTest("t", 0, "");
        QCOMPARE(names(ranking), (QStringList{"real", "odd"}));
        QVERIFY(ranking.at(1).value("score").isNull());
        QVERIFY(ranking.at(1).value("fps").isNull());
        QCOMPARE(ranking.at(0).value("score").toDouble(), 2.5);
    }

    void loadersWhoseThreadCannotBeMadeFail_data()
    {
        QTest::addColumn<QString>("source");
        for (const char* source : {"XML text", "XML bytes", "XML file", "SQLite file"})
            QTest::newRow(source) << source;
    }

    // The address space or the process limit is used up when the comparison data is loaded:
    // the load fails as a failed import does, and the next load works.
    void loadersWhoseThreadCannotBeMadeFail()
    {
        QFETCH(QString, source);
        QTemporaryDir dir;
        const QString file = dir.filePath(source == "SQLite file" ? "compare.sqlite" : "compare.xml");
        const QByteArray xml = "<c><d><tests><t string_id=\"t\"/></tests><devices>"
                               "<x name=\"one\"><r test=\"t\" value=\"2.5\" fps=\"30\"/></x></devices></d></c>";
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(xml) == xml.size());
        out.close();
        DatabaseManager* db = DatabaseManager::instance();
        QSignalSpy ok(db, SIGNAL(databaseInitialized()));
        QSignalSpy failed(db, SIGNAL(databaseInitFailed()));
        ErrorOutput errors;
        {
            ThreadCreationFails noThreads;
            QVERIFY(noThreads.isActive());
            if (source == "XML text")
                db->initFromXml(QString::fromUtf8(xml));
            else if (source == "XML bytes")
                db->initFromXml(xml);
            else if (source == "XML file")
                db->initFromXmlFile(file);
            else
                db->initFromSqlite(file);
        }
        QVERIFY(failed.wait(5000));
        QCOMPARE(ok.count(), 0);
        QVERIFY2(errors.lines().contains(
                     "[DatabaseManager] Cannot start the loader: the system could not create its thread."),
                 qPrintable(errors.lines().join('\n')));
        db->initFromXml(xml);
        QVERIFY(waitForInit(db));
        QCOMPARE(names(db->resultsByTest("t", 0, "")), QStringList{"one"});
    }

    void unparsableXmlFails()
    {
        DatabaseManager* db = DatabaseManager::instance();
        db->initFromXml(QStringLiteral("<compare><data>"));
        QVERIFY(!waitForInit(db));
        QVERIFY(!db->initialized());
    }

    void sqliteFileAndRepeatedInitialisation()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath("compare.sqlite");
        {
            DatabaseManager* db = DatabaseManager::instance();
            db->initFromXml(QString::fromUtf8(readAll(fixture("compare.xml"))));
            QVERIFY(waitForInit(db));
            const QString first = db->databasePath();
            QVERIFY(QFile::copy(first, copy));
            // A second import goes into a new file; the GUI connection lets go of the old one,
            // which goes.
            db->initFromXml(QString::fromUtf8(readAll(fixture("compare.xml"))));
            QVERIFY(waitForInit(db));
            QCOMPARE(scalar(db, "SELECT COUNT(*) FROM result"), 7);
            const QString second = db->databasePath();
            QVERIFY(second != first);
            QVERIFY(!QFile::exists(first));
            delete db;
            QVERIFY(!QFile::exists(second));
        }

        DatabaseManager* db = DatabaseManager::instance();
        db->initFromSqlite(copy);
        QVERIFY(waitForInit(db));
        QCOMPARE(names(db->resultsByTest("cl_facedetect", 0, "alpha")), QStringList{"Alpha GPU"});
        db->initFromSqlite(copy);
        QVERIFY(waitForInit(db));
        QVERIFY(db->initialized());
        QCOMPARE(db->metricByTestId("cl_oceanfft", 0), QStringLiteral("frames"));
        delete db;
        QVERIFY(QFile::exists(copy)); // a synchronised file is never removed
    }

    void unusableSqliteFilesFail()
    {
        QTemporaryDir dir;
        const QString text = dir.filePath("text.sqlite");
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not a database, only some words of text that go on for a while\n");
        f.close();

        const QString empty = dir.filePath("empty.sqlite");
        {
            QSqlDatabase e = QSqlDatabase::addDatabase("QSQLITE", "empty-maker");
            e.setDatabaseName(empty);
            QVERIFY(e.open());
            QSqlQuery(e).exec("CREATE TABLE other (x INTEGER)");
            e.close();
        }
        QSqlDatabase::removeDatabase("empty-maker");

        for (const QString& path : {text, empty, dir.filePath("missing-dir/x.sqlite")}) {
            DatabaseManager* db = DatabaseManager::instance();
            db->initFromSqlite(path);
            QVERIFY2(!waitForInit(db), qPrintable(path));
            delete db;
        }
    }

    void endingDuringAnImportDoesNotAbort()
    {
        QString xml = "<c><d><tests>";
        for (int t = 0; t < 20; ++t)
            xml += QString("<t string_id=\"t%1\" metric=\"m\"/>").arg(t);
        xml += "</tests><devices>";
        for (int d = 0; d < 2000; ++d) {
            xml += QString("<dev name=\"d%1\">").arg(d);
            for (int t = 0; t < 20; ++t)
                xml += QString("<r test=\"t%1\" value=\"%2\"/>").arg(t).arg(d);
            xml += "</dev>";
        }
        xml += "</devices></d></c>";
        DatabaseManager* db = DatabaseManager::instance();
        db->initFromXml(xml);
        const QString file = db->databasePath();
        QTest::qWait(50);
        delete db; // waits for the loader, which stops at the next element
        QVERIFY(!QFile::exists(file));
    }

    void onlyTheLatestInitialisationAnswers()
    {
        QString big = "<c><d><tests><t string_id=\"t\"/></tests><devices>";
        for (int d = 0; d < 50000; ++d)
            big += QString("<dev name=\"d%1\"><r test=\"t\" value=\"%1\"/></dev>").arg(d);
        big += "</devices></d></c>";
        DatabaseManager* db = DatabaseManager::instance();
        QSignalSpy ok(db, SIGNAL(databaseInitialized()));
        QSignalSpy failed(db, SIGNAL(databaseInitFailed()));
        QSignalSpy progress(db, SIGNAL(importProgress(qint64, qint64)));
        db->initFromXml(big);
        // The second begins while the first is under way.
        QVERIFY(progress.wait(30000));
        QCOMPARE(ok.count(), 0);
        db->initFromXml(QString::fromUtf8(readAll(fixture("compare.xml"))));
        QVERIFY(ok.wait(30000));
        QTest::qWait(200);
        QCOMPARE(ok.count(), 1);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM result"), 7);
        delete db;
    }

    // Several clients on one output folder, each importing its own compare data: each ranks its
    // own devices, each once, however their starts meet, and each removes its own file only.
    void clientsOnOneFolderKeepTheirOwnDatabase_data()
    {
        QTest::addColumn<int>("clients");
        QTest::addColumn<QString>("start");  // after: each once the last has loaded; during: while the first imports; together

        QTest::newRow("a second client after the first has loaded") << 2 << "after";
        QTest::newRow("a second client while the first imports") << 2 << "during";
        QTest::newRow("four clients at once") << 4 << "together";
    }

    void clientsOnOneFolderKeepTheirOwnDatabase()
    {
        QFETCH(int, clients);
        QFETCH(QString, start);
        QTemporaryDir folder;
        std::vector<std::unique_ptr<DatabaseManager>> managers;
        std::vector<std::unique_ptr<QSignalSpy>> loaded, failed;
        std::vector<int> devices;
        for (int i = 0; i < clients; ++i) {
            managers.push_back(std::make_unique<DatabaseManager>(folder.path()));
            loaded.push_back(std::make_unique<QSignalSpy>(managers.back().get(), SIGNAL(databaseInitialized())));
            failed.push_back(std::make_unique<QSignalSpy>(managers.back().get(), SIGNAL(databaseInitFailed())));
            // The first one of "during" imports long enough for the second to start meanwhile.
            devices.push_back(start == "during" && i == 0 ? 20000 : 3 + i);
        }
        const auto loadedAll = [&](int upTo) {
            for (int i = 0; i < upTo; ++i)
                if (loaded[size_t(i)]->isEmpty() && failed[size_t(i)]->isEmpty())
                    return false;
            return true;
        };
        for (int i = 0; i < clients; ++i) {
            if (start == "during" && i == 1) {
                QSignalSpy progress(managers[0].get(), SIGNAL(importProgress(qint64, qint64)));
                QVERIFY(progress.wait(30000));
                QVERIFY(loaded[0]->isEmpty());
            }
            managers[size_t(i)]->initFromXml(clientXml(i, devices[size_t(i)]));
            if (start == "after")
                QTRY_VERIFY_WITH_TIMEOUT(loadedAll(i + 1), 60000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(loadedAll(clients), 120000);

        QStringList files;
        for (int i = 0; i < clients; ++i) {
            QCOMPARE(loaded[size_t(i)]->count(), 1);
            QCOMPARE(failed[size_t(i)]->count(), 0);
            files << managers[size_t(i)]->databasePath();
        }
        for (const QString& file : files)
            QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
        // Each client ranks its own devices, each once, best first.
        const auto ranksItsOwn = [&](int i) {
            return names(managers[size_t(i)]->resultsByTest("t", 0, "")) == clientDevices(i, devices[size_t(i)])
                   && deviceNames(managers[size_t(i)].get()) == clientDevices(i, devices[size_t(i)]);
        };
        for (int i = 0; i < clients; ++i)
            QVERIFY2(ranksItsOwn(i), qPrintable(QString::number(i)));
        QCOMPARE(QSet<QString>(files.begin(), files.end()).size(), clients);

        // Each removes its own file when it ends, and only that one.
        for (int i = 0; i < clients; ++i) {
            managers[size_t(i)].reset();
            QVERIFY(!QFileInfo::exists(files.at(i)));
            for (int other = i + 1; other < clients; ++other) {
                QVERIFY(QFileInfo(files.at(other)).isFile());
                QVERIFY2(ranksItsOwn(other), qPrintable(QString::number(other)));
            }
        }
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // What clients that ended left behind goes at the next import; a file that a running
    // client (another process) holds stays, and so does everything that is not an import's file.
    void staleFilesGoOnlyWhenNoClientHoldsThem()
    {
        QTemporaryDir folder;
        const QDir dir(folder.path());
        const auto plant = [&](const QString& name) {
            QFile file(dir.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write("left") == 4;
        };
        const QStringList gone{".sqldb-dead", ".sqldb-dead-journal", ".sqldb-beef-wal", ".sqldb-1234abcd"};
        for (const QString& name : gone)
            QVERIFY(plant(name));
        QStringList kept{".sqldb", ".sqldb-0123.bak", ".sqldb-dead.txt", "notes.txt", ".sqldb-a11ce-journal"};
        for (const QString& name : kept)
            QVERIFY(plant(name));
        // A link of the user's with the name of an import: it stays, and so does what it leads to.
        QTemporaryDir user;
        const QString target = user.filePath("target.txt");
        QFile targetFile(target);
        QVERIFY(targetFile.open(QIODevice::WriteOnly) && targetFile.write("user") == 4);
        targetFile.close();
        QVERIFY(QFile::link(target, dir.filePath(".sqldb-feed")));
        kept << ".sqldb-feed";
        // Another client's file, held open and locked by its process, with its journal.
        const QString held = dir.filePath(".sqldb-a11ce");
        const pid_t holder = holdLocked(QFile::encodeName(held));
        QVERIFY(holder > 0);
        QVERIFY(QtUI::HeldFile::isHeld(held));
        kept << ".sqldb-a11ce";

        auto db = std::make_unique<DatabaseManager>(folder.path());
        db->initFromXml(QString::fromUtf8(readAll(fixture("compare.xml"))));
        const bool first = waitForInit(db.get());
        QStringList expected = kept;
        expected << QFileInfo(db->databasePath()).fileName();
        expected.sort();
        const QStringList left = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        const bool holderRan = QtUI::HeldFile::isHeld(held);
        endHolder(holder);
        QVERIFY(first);
        QCOMPARE(left, expected);
        QVERIFY(holderRan);
        QCOMPARE(readAll(target), QByteArray("user"));
        QCOMPARE(scalar(db.get(), "SELECT COUNT(*) FROM result"), 7);

        // Once its client has ended, its file goes at the next import, with its journal.
        auto next = std::make_unique<DatabaseManager>(folder.path());
        next->initFromXml(QString::fromUtf8(readAll(fixture("compare.xml"))));
        QVERIFY(waitForInit(next.get()));
        QVERIFY(!QFileInfo::exists(held));
        QVERIFY(!QFileInfo::exists(held + "-journal"));
        QVERIFY(QFileInfo(db->databasePath()).isFile());  // the first one still runs
        QCOMPARE(scalar(db.get(), "SELECT COUNT(*) FROM result"), 7);
    }

    void anOutputFolderThatTakesNoFileFails()
    {
        QTemporaryDir root;
        QFile blocker(root.filePath("output"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        DatabaseManager db(root.filePath("output"));
        ErrorOutput errors;
        db.initFromXml(QString::fromUtf8(readAll(fixture("compare.xml"))));
        QVERIFY(!waitForInit(&db));
        QVERIFY(!db.initialized());
        QVERIFY(db.databasePath().isEmpty());
        QCOMPARE(errors.lines().value(0).left(56), QStringLiteral("[DatabaseManager] from XML: Cannot create database file "));
    }

    void loaderLeftRunningAtExitWorksOnItsOwnCopies()
    {
        QString xml = "<c><d><tests><t string_id=\"t\"/></tests><devices>";
        for (int d = 0; d < 20000; ++d)
            xml += QString("<dev name=\"d%1\"><r test=\"t\" value=\"%1\"/></dev>").arg(d);
        xml += "</devices></d></c>";
        const int before = DatabaseManager::loaderStopWaitMs;
        DatabaseManager::loaderStopWaitMs = 0;
        DatabaseManager* db = DatabaseManager::instance();
        db->initFromXml(xml);
        QThread* loader = db->findChild<QThread*>();
        QVERIFY(loader);
        QSignalSpy finished(loader, SIGNAL(finished()));
        QVERIFY(loader->isRunning());
        delete db; // the loader is left to end on its own: it must not read the manager again
        DatabaseManager::loaderStopWaitMs = before;
        // Cancelled, it may have ended before the wait begins.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, 30000);
        QTest::qWait(50);

        // The manager made anew imports normally, on a fresh file.
        db = DatabaseManager::instance();
        db->initFromXml(QString::fromUtf8(readAll(fixture("compare.xml"))));
        QVERIFY(waitForInit(db));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM result"), 7);
        delete db;
    }
};

QTEST_MAIN(TestDatabaseManager)
#include "tst_databasemanager.moc"

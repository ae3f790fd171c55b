#include "databaseloaderthread.h"
#include "databasemanager.h"
#include "resourcehandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <iostream>
#include <sstream>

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
bool waitForInit(DatabaseManager* db)
{
    QSignalSpy ok(db, SIGNAL(databaseInitialized()));
    QSignalSpy failed(db, SIGNAL(databaseInitFailed()));
    for (int i = 0; i < 300 && ok.isEmpty() && failed.isEmpty(); ++i)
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

QString sqldbPath()
{
    return QtUI::ResourceHandler::instance()->outputPath() + "/.sqldb";
}

namespace limits = QtUI::CompareXmlLimits;

// Hostile compare documents, written piece by piece to a file as the synchronised data would
// bring them. Each begins with one test, so a document that is not refused imports it.
enum class Hostile { Deep, DeepPastTheLimit, LinearBombInAttribute, LinearBombInText, ExponentialBomb,
                     LongAttribute, LongComment, LongDocument };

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
    case Hostile::DeepPastTheLimit: {
        const qint64 levels = kind == Hostile::Deep ? 100000 : limits::kMaxDepth - 3;
        f.write(head);
        repeat("<e>", levels);
        repeat("</e>", levels);
        f.write(tail);
        break;
    }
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
    case Hostile::LongAttribute:
        f.write(head + "<r test=\"");
        repeat("y", limits::kMaxPieceChars + 1);
        f.write("\"/>" + tail);
        break;
    case Hostile::LongComment:
        f.write(head + "<!--");
        repeat("<", limits::kMaxPieceChars + 1);
        f.write("-->" + tail);
        break;
    case Hostile::LongDocument: {
        // Pieces below their own bound, together past the document's.
        const qint64 piece = limits::kMaxPieceChars / 2;
        f.write(head);
        for (qint64 written = head.size(); written <= limits::kMaxDocumentChars; written += piece + 13) {
            f.write("<r test=\"");
            repeat("z", piece);
            f.write("\"/>");
        }
        f.write(tail);
        break;
    }
    }
    return f.error() == QFile::NoError;
}

} // namespace

Q_DECLARE_METATYPE(Hostile)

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
        for (const char* name : {"create_tables", "results_by_test", "results_by_device",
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
        QVERIFY(QFile::exists(QtUI::ResourceHandler::instance()->outputPath() + "/.sqldb"));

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
        QTest::newRow("nested one level past the bound") << Hostile::DeepPastTheLimit << deep;
        QTest::newRow("long entity used 100000 times in an attribute") << Hostile::LinearBombInAttribute << piece;
        QTest::newRow("long entity used past the bound in texts") << Hostile::LinearBombInText << expands;
        // The parser's own bound on one entity refuses this one first.
        QTest::newRow("entities of entities (billion laughs)")
            << Hostile::ExponentialBomb
            << "[DatabaseManager] : Error on parsing XML: The XML entity \"l4\" expands to a string that is too large "
               "to process (30000 characters > 4096).";
        QTest::newRow("attribute one character past the bound") << Hostile::LongAttribute << piece;
        QTest::newRow("comment of '<' past the bound") << Hostile::LongComment << piece;
        QTest::newRow("document past its bound in pieces within theirs")
            << Hostile::LongDocument << refused + QString("the document is longer than %1 characters").arg(limits::kMaxDocumentChars);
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

    // Just within every bound, the same shapes import.
    void documentsWithinTheBoundsImport()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("compare.xml");
        QVERIFY(writeHostile(Hostile::DeepPastTheLimit, path));
        {
            // One level less than the bound allows.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QByteArray text = f.readAll();
            text.replace("<e></e>", "");
            f.close();
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        }
        DatabaseManager* db = DatabaseManager::instance();
        db->initFromXmlFile(path);
        QVERIFY(waitForInit(db));
        QCOMPARE(storedTests(sqldbPath()), QString("a=NULL"));

        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<!DOCTYPE c [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]><c><d><tests><t string_id=\"a\" name=\""
                + QByteArray("&e;").repeated(int(limits::kMaxExpansionChars / 4000) / 2) + "\"/></tests><devices>"
                + "<x name=\"" + QByteArray(int(limits::kMaxPieceChars) - 100, 'n') + "\"/></devices></d></c>");
        f.close();
        db->initFromXmlFile(path);
        QVERIFY(waitForInit(db));
        QCOMPARE(scalar(db, "SELECT LENGTH(name) FROM test"), int(limits::kMaxExpansionChars / 4000) / 2 * 4000);
        QCOMPARE(scalar(db, "SELECT LENGTH(name) FROM device"), int(limits::kMaxPieceChars) - 100);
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
            QVERIFY(QFile::copy(QtUI::ResourceHandler::instance()->outputPath() + "/.sqldb", copy));
            // A second import replaces the file; the GUI connection lets go of the old one first.
            db->initFromXml(QString::fromUtf8(readAll(fixture("compare.xml"))));
            QVERIFY(waitForInit(db));
            QCOMPARE(scalar(db, "SELECT COUNT(*) FROM result"), 7);
            delete db;
            QVERIFY(!QFile::exists(QtUI::ResourceHandler::instance()->outputPath() + "/.sqldb"));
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
        QTest::qWait(50);
        delete db; // waits for the loader, which stops at the next element
        QVERIFY(!QFile::exists(QtUI::ResourceHandler::instance()->outputPath() + "/.sqldb"));
    }

    void onlyTheLatestInitialisationAnswers()
    {
        QString big = "<c><d><tests><t string_id=\"t\"/></tests><devices>";
        for (int d = 0; d < 5000; ++d)
            big += QString("<dev name=\"d%1\"><r test=\"t\" value=\"%1\"/></dev>").arg(d);
        big += "</devices></d></c>";
        DatabaseManager* db = DatabaseManager::instance();
        QSignalSpy ok(db, SIGNAL(databaseInitialized()));
        QSignalSpy failed(db, SIGNAL(databaseInitFailed()));
        db->initFromXml(big);
        QTest::qWait(20);
        db->initFromXml(QString::fromUtf8(readAll(fixture("compare.xml"))));
        QVERIFY(ok.wait(30000));
        QTest::qWait(200);
        QCOMPARE(ok.count(), 1);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM result"), 7);
        delete db;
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
        QVERIFY(finished.wait(30000));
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

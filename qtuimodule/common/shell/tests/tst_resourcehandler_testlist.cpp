// Test list loading of the resource handler: the synchronised list, the built-in list in its
// place when it is missing or does not read, the index by test id and the run order.

#include "dictionary.h"
#include "logger.h"
#include "resourcehandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <sys/stat.h>

using QtUI::Dictionary;
using QtUI::ResourceHandler;

namespace {

// Joins the id and title into the JSON without escaping, so neither may hold a quote or a
// backslash. Bytes above 0x7f pass through unchanged. The bad-list rows search the result for
// "minimum_api" and for the default title "T" in quotes, so changing either text here would make
// their replacements do nothing.
QByteArray record(const std::string& id, int runOrder, const std::string& title = "T")
{
    return QByteArray::fromStdString("{\"version\": 1, \"test_id\": \"" + id + "\", \"title\": \"" + title
                                     + "\", \"group\": \"G\", \"description\": \"D\", \"minimum_api\": [], "
                                       "\"run_order\": "
                                     + std::to_string(runOrder) + ", \"force_running_alone\": false}");
}

// Records cl_a, cl_1, cl_2 ... as one list.
QByteArray records(size_t count)
{
    QByteArray list = "[";
    // The separator goes in front of every record but the first, so a count of 0 gives "[]". The
    // index is also the run order.
    for (size_t i = 0; i < count; ++i)
        list += (i ? ", " : "") + record(i ? "cl_" + std::to_string(i) : "cl_a", int(i));
    return list + "]";
}

// What the test list reader says of a text.
QString parserReason(const QByteArray& text)
{
    // An empty result means that the text parses. Taking the expected reason from the parser
    // itself keeps a row from repeating wording that belongs to the parser.
    tfw::TestList list;
    std::string error;
    return tfw::fromJsonString(text.toStdString(), list, &error) ? QString() : QString::fromStdString(error);
}

// Creates the parent folders and replaces a file that is already there. The QFile closes on
// return, so a handler that loads afterwards finds the bytes on disk.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A string table with the single key testListFile. The name is escaped because it stands inside
// XML.
QByteArray dictionaryWithListFile(const QString& name)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><resources>"
                          "<string name=\"testListFile\">%1</string></resources>")
        .arg(name.toHtmlEscaped())
        .toUtf8();
}

// Returns the whole log, including what earlier cases wrote, or an empty string when it cannot be
// opened. A test that must see only its own lines notes the size first and cuts there with mid().
QString logText()
{
    QFile f(QtUI::Logger::currentLogFile());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Keeps order and duplicates, so comparing the result also checks the sequence of the list.
std::vector<std::string> ids(const tfw::TestList& list)
{
    std::vector<std::string> out;
    for (const tfw::TestInfo& info : list)
        out.push_back(info.test_id);
    return out;
}

// An installation X/bin; prepare may put files below X before the handler starts. X lies in
// the temporary folder, or in the user's home when the paths that are logged matter.
struct Fixture
{
    explicit Fixture(const std::function<void(const QDir& root)>& prepare = {}, bool inHome = false)
        : root(inHome ? QDir::homePath() + "/corventa-XXXXXX" : QDir::tempPath() + "/corventa-XXXXXX")
    {
        // Has to run before the handler is built, because the handler settles the test list file
        // name from the dictionary files it finds at construction.
        if (prepare)
            prepare(QDir(root.path()));
        handler.reset(new ResourceHandler(root.filePath("bin"), &dictionary));
        // The lambda holds this, so a Fixture must stay where it was built.
        QObject::connect(handler.get(), &ResourceHandler::sendTestList,
                         [this](const tfw::TestList& list) { sent.push_back(list); });
    }
    QString configFile(const QString& name) const { return handler->configPath() + "/" + name; }

    // Members are destroyed in reverse order: the handler goes before the dictionary it points to,
    // and the folder is removed last.
    QTemporaryDir root;
    Dictionary dictionary;
    std::unique_ptr<ResourceHandler> handler;
    // One entry for each sendTestList signal, so its size tells how many loads have announced a
    // list.
    std::vector<tfw::TestList> sent;
};

// Relative to X. A dictionary placed here before the handler starts decides the test list file
// name.
const QString kLocalEnglish = QStringLiteral("output/synchronized/localization/strings_en.xml");

// Order matters: the tests compare it with the list as sent. cl_bitcoin is at index 6, which is
// also its run order.
const std::vector<std::string> kBuiltinIds{"cl_facedetect", "cl_opticalflow_tvl1", "cl_fluid_64k", "cl_fft",
                                           "cl_raytrace_scene", "cl_video_proc", "cl_bitcoin"};

}  // namespace

// Each load is checked from up to three sides: the list sent by the signal, the index behind
// testInfo() and the lines added to the log. The cases build a Fixture of their own, write a list
// below its config folder and then call loadTestList(), since the file is read at that call. The
// _data slots supply rows to the slots of the same name. The log is the one thing shared between
// cases.
class TestTestList : public QObject
{
    Q_OBJECT
private slots:
    void builtinWhenNoSynchronisedList();
    void synchronisedList();
    void badSynchronisedListGivesTheBuiltinOne_data();
    void badSynchronisedListGivesTheBuiltinOne();
    void goodSynchronisedListIsUsed_data();
    void goodSynchronisedListIsUsed();
    void emptyArrayIsAList();
    void duplicateIdsAndUnknownIds();
    void missingKeyNamesFileAfterKey();
    void nameLeadingOutsideIsIgnored_data();
    void nameLeadingOutsideIsIgnored();
    void runOrder();
};

void TestTestList::builtinWhenNoSynchronisedList()
{
    Fixture f;
    QCOMPARE(f.handler->testListFileName(), QStringLiteral("tests-en.json"));
    // The folder itself is missing here, not just the file, and the load must still succeed.
    QVERIFY(!QDir(f.handler->configPath()).exists());
    f.handler->loadTestList();
    QCOMPARE(f.sent.size(), size_t(1));
    QCOMPARE(ids(f.sent[0]), kBuiltinIds);
    QCOMPARE(f.handler->testInfo("cl_bitcoin").run_order, 6);
    QCOMPARE(f.handler->testInfo("cl_facedetect").title, std::string("TestTitle-cl_facedetect"));
    QVERIFY(logText().contains("Testlist file: tests-en.json[\n"));
}

void TestTestList::synchronisedList()
{
    Fixture f;
    // The record with run order 1 comes first in the file and stays first in the results: loading
    // does not sort.
    QVERIFY(writeFile(f.configFile("tests-en.json"), "[" + record("cl_b", 1) + "," + record("cl_a", 0) + "]"));
    QVERIFY(writeFile(f.configFile("other.txt"), "x"));
    f.handler->loadTestList();
    QCOMPARE(f.sent.size(), size_t(1));
    QCOMPARE(ids(f.sent[0]), (std::vector<std::string>{"cl_b", "cl_a"}));
    QCOMPARE(ids(f.handler->testList()), (std::vector<std::string>{"cl_b", "cl_a"}));
    const QString log = logText();
    QVERIFY(log.contains("Files in config directory: \n"));
    QVERIFY(log.contains("\nother.txt\n"));
}

void TestTestList::badSynchronisedListGivesTheBuiltinOne_data()
{
    // The words folder, fifo and zero are not contents: the test puts that kind of object at the
    // path instead.
    QTest::addColumn<QByteArray>("bytes"); // written in place of the list
    QTest::addColumn<QString>("reason");   // the line that says why; %1 is the file's path
    const QString json = "File is not valid json: tests-en.json\n";
    const QString utf8 = "Test list file is not UTF-8 text: %1";
    const QByteArray good = "[" + record("cl_a", 0) + "]";
    QTest::newRow("object") << QByteArray("{\"not\": \"a list\"}")
                            << json + "Type of json object is incorrect: 'TestList'";
    QByteArray subresult = "[" + record("cl_a", 0) + "]";
    // Puts an array with a number among its strings in front of a field that every record has, so
    // the rest of the list stays valid.
    subresult.replace("\"minimum_api\"", "\"subresults\": [\"a\", 5], \"minimum_api\"");
    QTest::newRow("subresult a number") << subresult << json + parserReason(subresult);
    QTest::newRow("cut short") << good.left(good.size() / 2) << json + "JSON parser error at end of string";
    // The 5 has no fields, so the parser stops at the first required one, version, and names it by
    // its path in the list.
    QTest::newRow("a number among the records")
        << "[" + record("cl_a", 0) + ", 5]" << json + "Value of required field is null: 'TestList[].version'";
    QTest::newRow("empty file") << QByteArray() << json + "Object is null: json for object 'TestList'";
    // One record more than the limit; the good rows hold a list of exactly the limit.
    QTest::newRow("past the bound on tests") << records(tfw::kMaxTestListEntries + 1)
                                             << json + "Too many entries in 'TestList': more than 100";
    // Spaces before a JSON value are allowed, so size alone refuses this one: 1048576 - size + 1
    // spaces and size bytes of list make 1048577.
    QTest::newRow("past the bound on bytes") << QByteArray(1024 * 1024 - good.size() + 1, ' ') + good
                                             << "Test list file is larger than 1048576 bytes: %1";
    QByteArray latin1 = good;
    // 0xe9 opens a three-byte sequence in UTF-8, and the "s" after it cannot continue one.
    latin1.replace("\"T\"", "\"T\xe9st\"");
    QTest::newRow("not UTF-8") << latin1 << utf8;
    QTest::newRow("cut inside a character") << good + "\xc3" << utf8;
    // These three bytes would decode to U+D800, a surrogate, which UTF-8 does not allow.
    QTest::newRow("UTF-8 of a surrogate") << QByteArray(good).replace("\"T\"", "\"\xed\xa0\x80\"") << utf8;
    // The zero is built by count, as a string literal would end at it. A reader that stopped at
    // the zero would see a complete, valid list and miss the "[" behind it.
    QTest::newRow("a zero byte") << good + QByteArray(1, '\0') + "[" << utf8;
    // These would hang the start (a FIFO) or be read without end (a device).
    const QString notAFile = "Cannot read file: %1: not a regular file";
    QTest::newRow("a folder in its place") << QByteArray("folder") << notAFile;
    QTest::newRow("a FIFO in its place") << QByteArray("fifo") << notAFile;
    QTest::newRow("a link to /dev/zero in its place") << QByteArray("zero") << notAFile;
}

// A synchronised list that does not read would leave Home without tests: the built-in list
// stands in, as for a missing file, and the log says why and for which file, with "~" in place
// of the user's home.
void TestTestList::badSynchronisedListGivesTheBuiltinOne()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    Fixture f({}, true);
    const QString path = f.configFile("tests-en.json");
    // A good list is loaded first, so the second load has to replace both a list and an index that
    // are already filled.
    QVERIFY(writeFile(path, "[" + record("cl_a", 0) + "]"));
    f.handler->loadTestList();
    QCOMPARE(ids(f.handler->testList()), std::vector<std::string>{"cl_a"});

    // The path must be free, because mkfifo and link fail on an existing name and a folder cannot
    // replace a file.
    QVERIFY(QFile::remove(path));
    if (bytes == "folder")
        QVERIFY(QDir().mkpath(path));
    else if (bytes == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (bytes == "zero")
        QVERIFY(QFile::link("/dev/zero", path));
    else
        QVERIFY(writeFile(path, bytes));
    // Counted in characters of the decoded text, the same unit that mid() uses below.
    const int logged = logText().size();
    f.handler->loadTestList();
    QCOMPARE(f.sent.size(), size_t(2));
    QCOMPARE(ids(f.sent[1]), kBuiltinIds);
    QCOMPARE(ids(f.handler->testList()), kBuiltinIds);
    // An id that is not in the index gives a record with an empty test_id.
    QVERIFY(f.handler->testInfo("cl_a").test_id.empty());
    QCOMPARE(f.handler->testInfo("cl_bitcoin").run_order, 6);

    const QString log = logText().mid(logged);
    const QString shown = "~" + path.mid(QDir::homePath().size());
    // QString::arg warns when the text has no place marker, and the JSON reasons have none.
    if (reason.contains("%1"))
        reason = reason.arg(shown);
    QVERIFY2(log.contains("[Resourcehandler]: " + reason + "\n"), qPrintable(log.left(2000)));
    QVERIFY2(log.contains("[Resourcehandler]: The built-in test list is used in place of " + shown + "\n"),
             qPrintable(log.left(2000)));
    QVERIFY(!log.contains(QDir::homePath()));
    // exists() follows a link, so the link itself is asked about first.
    QVERIFY(QFileInfo(path).isSymLink() || QFileInfo::exists(path)); // the synchronised file is left as it is
}

void TestTestList::goodSynchronisedListIsUsed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("title"); // of the first record
    QTest::newRow("plain") << "[" + record("cl_a", 0) + "]" << "T";
    // The three bytes are the UTF-8 byte-order mark, which must not count as part of the JSON.
    QTest::newRow("byte-order mark") << "\xef\xbb\xbf[" + record("cl_a", 0) + "]" << "T";
    QTest::newRow("non-ASCII text") << "[" + record("cl_a", 0, "T\xc3\xa9st \xe2\x82\xac") + "]"
                                    << QString::fromUtf8("T\xc3\xa9st \xe2\x82\xac");
    QTest::newRow("at the bound on tests") << records(tfw::kMaxTestListEntries) << "T";
    const QByteArray good = "[" + record("cl_a", 0) + "]";
    // One space fewer than in the refused row, which gives exactly 1048576 bytes.
    QTest::newRow("at the bound on bytes") << QByteArray(1024 * 1024 - good.size(), ' ') + good << "T";
}

void TestTestList::goodSynchronisedListIsUsed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, title);
    Fixture f;
    QVERIFY(writeFile(f.configFile("tests-en.json"), bytes));
    const int logged = logText().size();
    f.handler->loadTestList();
    QCOMPARE(f.sent.size(), size_t(1));
    QVERIFY(!f.sent[0].empty());
    QCOMPARE(f.sent[0].front().test_id, std::string("cl_a"));
    QCOMPARE(QString::fromStdString(f.sent[0].front().title), title);
    QVERIFY(!logText().mid(logged).contains("built-in test list"));
}

void TestTestList::emptyArrayIsAList()
{
    Fixture f;
    QVERIFY(writeFile(f.configFile("tests-en.json"), "[" + record("cl_a", 0) + "]"));
    f.handler->loadTestList();
    // An empty array is a valid answer: the signal is still sent, with no tests, and the built-in
    // list does not step in.
    QVERIFY(writeFile(f.configFile("tests-en.json"), "[ ]"));
    f.handler->loadTestList();
    QCOMPARE(f.sent.size(), size_t(2));
    QVERIFY(f.sent[1].empty());
    QVERIFY(f.handler->testInfo("cl_a").test_id.empty());  // no longer indexed
}

void TestTestList::duplicateIdsAndUnknownIds()
{
    Fixture f;
    QVERIFY(writeFile(f.configFile("tests-en.json"),
                      "[" + record("cl_a", 0, "first") + "," + record("cl_a", 1, "second") + "]"));
    f.handler->loadTestList();
    // The list keeps both records, while the index holds one per id and the later one wins.
    QCOMPARE(ids(f.sent.at(0)), (std::vector<std::string>{"cl_a", "cl_a"}));
    QCOMPARE(f.handler->testInfo("cl_a").title, std::string("second"));
    const tfw::TestInfo unknown = f.handler->testInfo("gl_old_test");
    QCOMPARE(unknown, tfw::TestInfo());
    // Asked again to show that looking up an unknown id left the index as it was.
    QCOMPARE(f.handler->testInfo("cl_a").title, std::string("second"));
}

void TestTestList::missingKeyNamesFileAfterKey()
{
    // This dictionary has no testListFile entry, so the key itself becomes the file name.
    Fixture f([](const QDir& root) {
        writeFile(root.filePath(kLocalEnglish), "<resources><string name=\"OK\">OK</string></resources>");
    });
    QCOMPARE(f.handler->testListFileName(), QStringLiteral("testListFile"));
    QVERIFY(writeFile(f.configFile("testListFile"), "[" + record("cl_z", 0) + "]"));
    f.handler->loadTestList();
    QCOMPARE(ids(f.sent.at(0)), std::vector<std::string>{"cl_z"});
}

void TestTestList::nameLeadingOutsideIsIgnored_data()
{
    QTest::addColumn<QString>("name");
    // Both names lead from output/synchronized/config to output/synchronized/outside.json.
    QTest::newRow("parent folder") << "../outside.json";
    QTest::newRow("through a sub-folder") << "sub/../../outside.json";
}

void TestTestList::nameLeadingOutsideIsIgnored()
{
    QFETCH(QString, name);
    // Capturing name by reference is enough, since prepare runs inside the constructor.
    Fixture f([&name](const QDir& root) {
        writeFile(root.filePath(kLocalEnglish), dictionaryWithListFile(name));
        // A readable, valid list waits at the target, so cl_outside would turn up if the name were
        // followed.
        writeFile(root.filePath("output/synchronized/outside.json"), "[" + record("cl_outside", 0) + "]");
        // Without this folder the second name would not resolve on disk, and a plain failure to
        // open would look like a refusal.
        QDir().mkpath(root.filePath("output/synchronized/config/sub"));
    });
    // The name is reported unchanged; it is loadTestList() that refuses it.
    QCOMPARE(f.handler->testListFileName(), name);
    f.handler->loadTestList();
    QCOMPARE(f.sent.size(), size_t(1));
    QCOMPARE(ids(f.sent[0]), kBuiltinIds);
    QVERIFY(logText().contains("[Resourcehandler]: Test list file name leads outside the config directory: " + name));
}

void TestTestList::runOrder()
{
    // The title serves as a label that tells records with the same order and id apart after
    // sorting.
    auto info = [](int order, const std::string& id, const std::string& title) {
        tfw::TestInfo t;
        t.run_order = order;
        t.test_id = id;
        t.title = title;
        return t;
    };
    std::vector<tfw::TestInfo> list{info(2, "b", "1"), info(-1, "a", "2"), info(0, "a", "3"), info(0, "a", "4"),
                                    info(6, "cl_bitcoin", "5"), info(0, "cl_facedetect", "6")};
    // By run order, -1 gives "2", the three zeros keep their sequence "3", "4", "6", then 2 gives
    // "1" and 6 gives "5".
    std::stable_sort(list.begin(), list.end(), &ResourceHandler::runOrderLess);
    std::vector<std::string> titles;
    for (const tfw::TestInfo& t : list)
        titles.push_back(t.title);
    QCOMPARE(titles, (std::vector<std::string>{"2", "3", "4", "6", "1", "5"}));
    // Records "3" and "4" have equal order and id, so neither may come before the other;
    // std::stable_sort relies on this.
    QVERIFY(!ResourceHandler::runOrderLess(list[1], list[2]));
    QVERIFY(!ResourceHandler::runOrderLess(list[2], list[1]));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Both names are set before a test creates a handler or reads the log.
    QCoreApplication::setOrganizationName("NorvaneLtd");
    QCoreApplication::setApplicationName("Corventa");
    TestTestList test;
    // qExec returns the number of failures, so the process exits with 0 when all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resourcehandler_testlist.moc"

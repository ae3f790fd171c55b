// Test list loading of the resource handler: the synchronised list, the built-in fallback,
// failures that keep the old list, the index by test id and the run order.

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

using QtUI::Dictionary;
using QtUI::ResourceHandler;

namespace {

QByteArray record(const std::string& id, int runOrder, const std::string& title = "T")
{
    return QByteArray::fromStdString("{\"version\": 1, \"test_id\": \"" + id + "\", \"title\": \"" + title
                                     + "\", \"group\": \"G\", \"description\": \"D\", \"minimum_api\": [], "
                                       "\"run_order\": "
                                     + std::to_string(runOrder) + ", \"force_running_alone\": false}");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray dictionaryWithListFile(const QString& name)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><resources>"
                          "<string name=\"testListFile\">%1</string></resources>")
        .arg(name.toHtmlEscaped())
        .toUtf8();
}

QString logText()
{
    QFile f(QtUI::Logger::currentLogFile());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

std::vector<std::string> ids(const tfw::TestList& list)
{
    std::vector<std::string> out;
    for (const tfw::TestInfo& info : list)
        out.push_back(info.test_id);
    return out;
}

// An installation X/bin; prepare may put files below X before the handler starts.
struct Fixture
{
    explicit Fixture(const std::function<void(const QDir& root)>& prepare = {})
    {
        if (prepare)
            prepare(QDir(root.path()));
        handler.reset(new ResourceHandler(root.filePath("bin"), &dictionary));
        QObject::connect(handler.get(), &ResourceHandler::sendTestList,
                         [this](const tfw::TestList& list) { sent.push_back(list); });
    }
    QString configFile(const QString& name) const { return handler->configPath() + "/" + name; }

    QTemporaryDir root;
    Dictionary dictionary;
    std::unique_ptr<ResourceHandler> handler;
    std::vector<tfw::TestList> sent;
};

const QString kLocalEnglish = QStringLiteral("output/synchronized/localization/strings_en.xml");

const std::vector<std::string> kBuiltinIds{"cl_facedetect", "cl_opticalflow_tvl1", "cl_fluid_64k", "cl_fft",
                                           "cl_raytrace_scene", "cl_video_proc", "cl_bitcoin"};

}  // namespace

class TestTestList : public QObject
{
    Q_OBJECT
private slots:
    void builtinWhenNoSynchronisedList();
    void synchronisedList();
    void unreadableSynchronisedListGivesNoFallback();
    void invalidJsonKeepsOldList();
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

void TestTestList::unreadableSynchronisedListGivesNoFallback()
{
    Fixture f;
    // Present but cannot be opened as a file.
    QVERIFY(QDir().mkpath(f.configFile("tests-en.json")));
    f.handler->loadTestList();
    QVERIFY(f.sent.empty());
    QVERIFY(f.handler->testList().empty());
    QVERIFY(logText().contains("[Resourcehandler]: Cannot open file: " + f.configFile("tests-en.json")));
}

void TestTestList::invalidJsonKeepsOldList()
{
    Fixture f;
    QVERIFY(writeFile(f.configFile("tests-en.json"), "[" + record("cl_a", 0) + "]"));
    f.handler->loadTestList();
    QCOMPARE(f.sent.size(), size_t(1));
    for (const QByteArray& bad : {QByteArray("[{\"version\": 1"), QByteArray("{\"not\": \"a list\"}"),
                                  "[" + record("cl_b", 0) + ", 5]"}) {
        QVERIFY(writeFile(f.configFile("tests-en.json"), bad));
        f.handler->loadTestList();
        QCOMPARE(f.sent.size(), size_t(1));
        QCOMPARE(ids(f.handler->testList()), std::vector<std::string>{"cl_a"});
        QCOMPARE(f.handler->testInfo("cl_a").test_id, std::string("cl_a"));
        QVERIFY(f.handler->testInfo("cl_b").test_id.empty());
    }
    QVERIFY(logText().contains("[Resourcehandler]: File is not valid json: tests-en.json\n"));
}

void TestTestList::emptyArrayIsAList()
{
    Fixture f;
    QVERIFY(writeFile(f.configFile("tests-en.json"), "[" + record("cl_a", 0) + "]"));
    f.handler->loadTestList();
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
    QCOMPARE(ids(f.sent.at(0)), (std::vector<std::string>{"cl_a", "cl_a"}));
    QCOMPARE(f.handler->testInfo("cl_a").title, std::string("second"));
    const tfw::TestInfo unknown = f.handler->testInfo("gl_old_test");
    QCOMPARE(unknown, tfw::TestInfo());
    QCOMPARE(f.handler->testInfo("cl_a").title, std::string("second"));
}

void TestTestList::missingKeyNamesFileAfterKey()
{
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
    QTest::newRow("parent folder") << "../outside.json";
    QTest::newRow("through a sub-folder") << "sub/../../outside.json";
}

void TestTestList::nameLeadingOutsideIsIgnored()
{
    QFETCH(QString, name);
    Fixture f([&name](const QDir& root) {
        writeFile(root.filePath(kLocalEnglish), dictionaryWithListFile(name));
        writeFile(root.filePath("output/synchronized/outside.json"), "[" + record("cl_outside", 0) + "]");
        QDir().mkpath(root.filePath("output/synchronized/config/sub"));
    });
    QCOMPARE(f.handler->testListFileName(), name);
    f.handler->loadTestList();
    QCOMPARE(f.sent.size(), size_t(1));
    QCOMPARE(ids(f.sent[0]), kBuiltinIds);
    QVERIFY(logText().contains("[Resourcehandler]: Test list file name leads outside the config directory: " + name));
}

void TestTestList::runOrder()
{
    auto info = [](int order, const std::string& id, const std::string& title) {
        tfw::TestInfo t;
        t.run_order = order;
        t.test_id = id;
        t.title = title;
        return t;
    };
    std::vector<tfw::TestInfo> list{info(2, "b", "1"), info(-1, "a", "2"), info(0, "a", "3"), info(0, "a", "4"),
                                    info(6, "cl_bitcoin", "5"), info(0, "cl_facedetect", "6")};
    std::stable_sort(list.begin(), list.end(), &ResourceHandler::runOrderLess);
    std::vector<std::string> titles;
    for (const tfw::TestInfo& t : list)
        titles.push_back(t.title);
    QCOMPARE(titles, (std::vector<std::string>{"2", "3", "4", "6", "1", "5"}));
    QVERIFY(!ResourceHandler::runOrderLess(list[1], list[2]));
    QVERIFY(!ResourceHandler::runOrderLess(list[2], list[1]));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("NorvaneLtd");
    QCoreApplication::setApplicationName("Corventa");
    TestTestList test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resourcehandler_testlist.moc"

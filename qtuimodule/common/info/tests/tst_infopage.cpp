/*
 * Runs the info page's collection against a machine made of fakes and checks the signals it sends,
 * the document it builds and how it merges an answer of the service. Machine installs the fakes as
 * collector sources, Recorder notes what the page emits, and collect() starts the loading and
 * waits for its end. The sources are handed over as pointers, so a Machine has to exist before the
 * loading starts and outlive the page. The application name, the stored consent and the log file
 * are shared by the tests, which is why they set the consent themselves and put a changed name
 * back.
 */
#include "infopage.h"
#include "threadcreationfails.h"
#include "infowidget.h"
#include "dictionary.h"
#include "logger.h"
#include "resourcehandler.h"
#include "scrollwidget.h"

#include "glprobe/glprobe.h"
#include "winsys/system.h"
#include "wmi/fakerowsource.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <new>
#include <optional>
#include <stdexcept>

using QtUI::InfoPage;

// Lets an optional string travel through a data column: addColumn() and QFETCH need a type that
// the meta-type system knows.
Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

// An upper bound, not a delay: the waits return as soon as their signal comes.
constexpr int kCollectionWaitMs = 30000;

// Rows of a fake machine whose query of one class throws: an allocation that fails in a
// small address space, or any other throw out of a source.
struct ThrowingRows : wmi::FakeRowSource
{
    std::string throwOn;  // a class name in the query; empty: none throws
    std::string thrown;   // "bad_alloc", or the text of a std::runtime_error

    int32_t execQuery(const std::string& nameSpace, const std::string& wql, std::vector<wmi::Row>& rows) override
    {
        // The class name is looked for anywhere in the query text, so a longer class name that
        // contains it would throw as well.
        if (!throwOn.empty() && wql.find(throwOn) != std::string::npos) {
            if (thrown == "bad_alloc")
                throw std::bad_alloc();
            throw std::runtime_error(thrown);
        }
        return wmi::FakeRowSource::execQuery(nameSpace, wql, rows);
    }
};

// A machine of fakes: one computer row, an operating system and an OpenGL driver.
struct Machine
{
    ThrowingRows rows;
    winsys::FakeSystem system;
    glprobe::FakeProbe openGl;

    // An empty model leaves the machine without a name of its own, and std::nullopt as glVersion
    // makes the version absent, which is a different case from an empty text.
    explicit Machine(const std::string& model = "Model 1",
                     std::optional<std::string> glVersion = std::string("4.6.0 Mesa 22.3.6"))
    {
        rows.setRows("Win32_ComputerSystem",
                     {wmi::Row({{"Manufacturer", wmi::Value::string("Maker")},
                                {"Model", wmi::Value::string(model)}})});
        system.os = winsys::OsRecord{"Linux", "6.1.0", "x86_64", "Debian GNU/Linux 12"};
        glprobe::GlReadings readings;
        readings.vendor = "Mesa";
        readings.renderer = "llvmpipe";
        readings.version = glVersion;
        openGl.readings = readings;
        CollectorSources sources;
        sources.rows = &rows;
        sources.system = &system;
        sources.openGl = &openGl;
        // With a library that cannot be found, the OpenCL of the computer running the test stays
        // out of the document and the expected entries are the same everywhere.
        sources.openClLibrary = "libNoSuchOpenCL.so.1";
        InfoPage::setCollectorSources(sources);
    }
    // The installed sources point into this object, so the defaults go back while the fakes still
    // live. The tests declare the Machine before the page, which makes the page go first.
    ~Machine() { InfoPage::setCollectorSources(CollectorSources()); }
};

// Every signal of the page in the order emitted, with its arguments.
struct Recorder
{
    QStringList events;
    std::string systemInfo;
    std::string deviceName;
    std::vector<ConfigInfo> updated;

    // The lambdas have no receiver object, so they run inside the emit itself and the list keeps
    // the true order. The connections last as long as the page, so the page must emit nothing once
    // its Recorder is gone.
    explicit Recorder(InfoPage& page)
    {
        QObject::connect(&page, &InfoPage::sendLocalSystemInfo, [this](const std::string& json) {
            events << "sendLocalSystemInfo";
            systemInfo = json;
        });
        QObject::connect(&page, &InfoPage::sendDeviceName, [this](const std::string& name) {
            events << "sendDeviceName";
            deviceName = name;
        });
        QObject::connect(&page, &InfoPage::sendMaxGL, [this](int major, int minor) {
            // The numbers become part of the entry, so comparing the lists checks order and
            // version at once: OpenGL 4.6 is noted as "sendMaxGL(4,6)".
            events << QString("sendMaxGL(%1,%2)").arg(major).arg(minor);
        });
        QObject::connect(&page, &InfoPage::dataCollected, [this] { events << "dataCollected"; });
        QObject::connect(&page, &InfoPage::wmiError, [this] { events << "wmiError"; });
        QObject::connect(&page, &InfoPage::sendUpdatedConfigs, [this](const std::vector<ConfigInfo>& c) {
            events << "sendUpdatedConfigs";
            updated = c;
        });
    }
};

// True when the collection has ended with either signal. wait() sees just the signals that come
// after it starts, so the counts are asked too, for an end already reported inside
// loadSystemInfo(). A wmiError() does not cut the wait short; a test that expects it waits for
// that signal itself.
bool collect(InfoPage& page)
{
    QSignalSpy collected(&page, &InfoPage::dataCollected);
    QSignalSpy failed(&page, &InfoPage::wmiError);
    page.loadSystemInfo();
    return collected.wait(kCollectionWaitMs) || failed.count() > 0 || collected.count() > 0;
}

// The kind and the major text of the page's first row.
QString firstRow(InfoPage& page)
{
    auto* rows = page.findChild<ScrollWidget*>("systemInfoScrollWidget");
    // An empty list, or a first widget of another class, gives an empty text, which fails the
    // caller's comparison instead of crashing the run.
    auto* row = rows->count() > 0 ? qobject_cast<InfoWidget*>(rows->widgetAt(0)) : nullptr;
    return row ? row->kind() + ": " + row->majorText() : QString();
}

// Refusal is the absence of the key, not a stored false. QSettings() opens the store named by the
// organization and the application, so initTestCase() has to have set both names before.
void setPrivacyAccepted(bool accepted)
{
    if (accepted)
        QtUI::ResourceHandler::instance()->setAccepted("privacy");
    else
        QSettings().remove("privacy");
}

} // namespace

// The tests build in the order Machine, page, Recorder: the sources must be in place before the
// loading starts, and the Recorder must be connected before it too, or the first signals would be
// missed.
class TestInfoPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The names select the settings store, and the collection reads them as well: "Corventa"
        // leads to the benchmark id "corv20", and the version below comes back as appinfo/version.
        QCoreApplication::setOrganizationName("NorvaneLtd");
        QCoreApplication::setApplicationName("Corventa");
        QCoreApplication::setApplicationVersion("1.5.2");
    }

    void signalOrder_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("noThread"); // the system cannot create the collection's thread
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"sendLocalSystemInfo", "sendDeviceName", "sendMaxGL(4,6)", "dataCollected"};
        QTest::newRow("privacy accepted") << true << false << all;
        QTest::newRow("privacy not accepted")
            << false << false << QStringList{"sendLocalSystemInfo", "sendMaxGL(4,6)", "dataCollected"};
        // The address space or the process limit is used up: the start-up still gets its
        // description, collected on the calling thread.
        QTest::newRow("privacy accepted, no thread for the collection") << true << true << all;
    }

    void signalOrder()
    {
        QFETCH(bool, accepted);
        QFETCH(bool, noThread);
        QFETCH(QStringList, expected);
        setPrivacyAccepted(accepted);
        Machine machine;
        InfoPage page;
        Recorder recorder(page);
        if (noThread) {
            QSignalSpy collected(&page, &InfoPage::dataCollected);
            {
                ThreadCreationFails noThreads;
                // Proves that thread creation really fails here; otherwise the case could pass on
                // the ordinary path and show nothing. The inner block ends the failure right after
                // loadSystemInfo().
                QVERIFY(noThreads.isActive());
                page.loadSystemInfo();
            }
            // Work done on the calling thread may have reported its end already, and wait() would
            // then run out its time for a second signal; so the count is asked first.
            QVERIFY(collected.count() > 0 || collected.wait(kCollectionWaitMs));
        } else {
            QVERIFY(collect(page));
        }
        QCOMPARE(recorder.events, expected);
        if (accepted) {
            QCOMPARE(recorder.systemInfo, page.systemInfo().toJson(true));
            QVERIFY(recorder.systemInfo.find("\"device/name\":\"Model 1\"") != std::string::npos);
            QCOMPARE(recorder.deviceName, std::string("Model 1"));
        } else {
            // The compared events show that sendLocalSystemInfo came in this case too, so the
            // empty text is what the signal carried and not just the recorder's start value. The
            // device name is not sent at all without consent.
            QCOMPARE(recorder.systemInfo, std::string());
        }
    }

    // The version is read from the start of the text, and a missing minor number counts as 0:
    // "4.6.0 Mesa" gives 4 and 6, "4" gives 4 and 0. No signal is due when the text is empty or
    // absent, when the major number is 0, or when it is no number, as in "x.1".
    void highestOpenGlVersion_data()
    {
        QTest::addColumn<std::optional<std::string>>("version");
        QTest::addColumn<QString>("expected");
        QTest::newRow("4.6.0 with driver words") << std::optional<std::string>("4.6.0 Mesa") << "sendMaxGL(4,6)";
        QTest::newRow("3.3") << std::optional<std::string>("3.3") << "sendMaxGL(3,3)";
        QTest::newRow("bare 4") << std::optional<std::string>("4") << "sendMaxGL(4,0)";
        QTest::newRow("empty") << std::optional<std::string>("") << "";
        QTest::newRow("absent") << std::optional<std::string>() << "";
        QTest::newRow("0.5") << std::optional<std::string>("0.5") << "";
        QTest::newRow("x.1") << std::optional<std::string>("x.1") << "";
    }

    void highestOpenGlVersion()
    {
        QFETCH(std::optional<std::string>, version);
        QFETCH(QString, expected);
        setPrivacyAccepted(true);
        Machine machine("Model 1", version);
        InfoPage page;
        Recorder recorder(page);
        QVERIFY(collect(page));
        // Filtered by name, the list has to hold exactly the expected entry or none, so a signal
        // sent twice fails as well.
        const QStringList gl = recorder.events.filter("sendMaxGL");
        QCOMPARE(gl, expected.isEmpty() ? QStringList() : QStringList{expected});
    }

    // With an empty model the page names the device after the OpenGL renderer, set between number
    // signs: "llvmpipe" becomes "#llvmpipe#".
    void deviceNameFallsBackToTheRenderer()
    {
        setPrivacyAccepted(true);
        Machine machine("");
        InfoPage page;
        Recorder recorder(page);
        QVERIFY(collect(page));
        QCOMPARE(recorder.deviceName, std::string("#llvmpipe#"));
    }

    void clientEntries_data()
    {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<int>("configCount");
        QTest::addColumn<QString>("benchmarkId");
        QTest::addColumn<QString>("detailTitle");
        QTest::newRow("Corventa, three configurations") << "Corventa" << 3 << "corv20" << "TabClInfo";
        // The name holds neither product word, so no benchmark id is written, the package is just
        // "win" and the detail title is not replaced.
        QTest::newRow("no variant, no configurations") << "Bench" << 0 << "" << "";
        QTest::newRow("Lumetrik") << "Lumetrik" << 1 << "lmk30" << "TabGlInfo";
    }

    void clientEntries()
    {
        QFETCH(QString, appName);
        QFETCH(int, configCount);
        QFETCH(QString, benchmarkId);
        QFETCH(QString, detailTitle);
        setPrivacyAccepted(true);
        QCoreApplication::setApplicationName(appName);
        Machine machine;
        InfoPage page;
        std::vector<ConfigInfo> configs;
        // The names carry their index and the first type differs from the others, so an entry
        // stored under the wrong index would show.
        for (int i = 0; i < configCount; ++i)
            configs.push_back({"Vendor: Device " + std::to_string(i), i == 0 ? "CPU" : "dGPU", true, ""});
        page.onConfigsReceived(configs);
        const bool collected = collect(page);
        // Put back before the first check, because a failing QVERIFY or QCOMPARE returns from the
        // test and would leave the later ones under the wrong name.
        QCoreApplication::setApplicationName("Corventa");
        QVERIFY(collected);

        const SystemInfo& info = page.systemInfo();
        QCOMPARE(info.has("appinfo/benchmark_id"), !benchmarkId.isEmpty());
        QCOMPARE(QString::fromStdString(info.getString("appinfo/benchmark_id")), benchmarkId);
        const std::string package = info.getString("appinfo/packagename");
        QVERIFY(package.size() >= 3 && package.compare(package.size() - 3, 3, "win") == 0);
        // What stands before "win" comes from the product variant, so the bare ending and a
        // missing benchmark id go together.
        QCOMPARE(package == "win", benchmarkId.isEmpty());
        QVERIFY(!info.getString("appinfo/installername").empty());
        QCOMPARE(info.getString("appinfo/version"), std::string("1.5.2"));
        QCOMPARE(QString::fromStdString(info.getString("appinfo/locale")), QLocale::system().name());

        // The count is stored with setInt() and read back as text: three configurations give "3".
        QCOMPARE(info.getString("api/cl/configuration_count"), std::to_string(configCount));
        int keys = 0;
        for (auto it = info.keysWithPrefix("api/cl/configurations/"); !it.atEnd(); it.next())
            ++keys;
        // Each configuration has two keys, name and type, and nothing else may stand under the
        // prefix: three configurations give 6 keys, none gives 0.
        QCOMPARE(keys, 2 * configCount);
        for (int i = 0; i < configCount; ++i) {
            QCOMPARE(info.getString(indexedKey("api/cl/configurations", i, "name")), configs[size_t(i)].name);
            QCOMPARE(info.getString(indexedKey("api/cl/configurations", i, "type")), configs[size_t(i)].type);
        }
        // Without a variant the form's own text stays.
        QCOMPARE(page.findChild<QLabel*>("detailTitleLabel")->text(),
                 detailTitle.isEmpty() ? QString("Detail") : QtUI::translate(detailTitle));
    }

    // The computer's own row is read before the processors and the disks. A throw in one of the
    // later queries therefore leaves the device name in the document, while a throw in the
    // Win32_ComputerSystem query leaves none.
    void aThrowingCollectionEndsWithWhatItHas_data()
    {
        QTest::addColumn<QString>("throwOn");
        QTest::addColumn<QString>("thrown");
        QTest::addColumn<bool>("named");  // the computer's name was collected before the throw
        QTest::newRow("processors out of memory") << "Win32_Processor" << "bad_alloc" << true;
        QTest::newRow("disks throw") << "Win32_DiskDrive" << "no rows" << true;
        QTest::newRow("computer system out of memory") << "Win32_ComputerSystem" << "bad_alloc" << false;
    }

    // A throw out of the collection (under a small address space, an allocation in a query)
    // ends it with what was collected so far: the start goes on, and the log says why.
    void aThrowingCollectionEndsWithWhatItHas()
    {
        QFETCH(QString, throwOn);
        QFETCH(QString, thrown);
        QFETCH(bool, named);
        setPrivacyAccepted(true);
        Machine machine;
        machine.rows.throwOn = throwOn.toStdString();
        machine.rows.thrown = thrown.toStdString();
        InfoPage page;
        Recorder recorder(page);
        QVERIFY(collect(page));
        QCOMPARE(recorder.events.filter("wmiError").size(), 0);
        // A throw is not a WMI failure: the page reports the ordinary end, and exactly once,
        // though the collection broke off in the middle.
        QCOMPARE(recorder.events.filter("dataCollected").size(), 1);
        QCOMPARE(page.systemInfo().getString("device/name") == "Model 1", named);
        // The log gives std::bad_alloc the wording "out of memory" and quotes another exception by
        // its own text.
        const QString reason = thrown == "bad_alloc" ? "out of memory" : thrown;
        QFile log(QtUI::Logger::currentLogFile());
        QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
        QVERIFY(QString::fromUtf8(log.readAll())
                    .contains("[SystemInfoLoaderThread]: the system information could not be collected whole: " + reason));
    }

    // The error has to come alone. gather() returns before it writes the client's entries, so
    // appinfo/version is missing, and the page sends none of the signals that follow a finished
    // collection.
    void wmiFailureOnlyReportsTheError()
    {
        setPrivacyAccepted(true);
        Machine machine;
        machine.rows.setFailure("Win32_ComputerSystem", wmi::kInvalidNamespace);
        InfoPage page;
        Recorder recorder(page);
        // Waits for the error itself, since collect() would first sit out its full wait for
        // dataCollected().
        QSignalSpy failed(&page, &InfoPage::wmiError);
        page.loadSystemInfo();
        QVERIFY(failed.wait(kCollectionWaitMs));
        QCOMPARE(recorder.events, QStringList{"wmiError"});
        QVERIFY(!page.systemInfo().has("appinfo/version"));
    }

    void serviceAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("updated");
        QTest::addColumn<QString>("secondName");
        QTest::addColumn<QString>("deviceRow");
        QTest::newRow("renames the second configuration")
            << R"({"api/cl/configurations/1/name": "Service GPU", "device/major": "Service Maker"})" << true
            << "Service GPU" << "Service Maker";
        // The count of 5 does not fit the two configurations, so these are held back; the device
        // row takes its new text all the same.
        QTest::newRow("count does not match")
            << R"({"api/cl/configuration_count": "5", "device/major": "Counted Maker"})" << false << ""
            << "Counted Maker";
        // The number looks right for two configurations, but the count has to come as text: as a
        // number it reads as 0 and does not match.
        QTest::newRow("count as a number reads as 0") << R"({"api/cl/configuration_count": 2})" << false << ""
                                                      << "Maker";
        // The document stays as collected, with its own count of 2, so the configurations pass the
        // check and are sent on unchanged.
        QTest::newRow("no JSON changes nothing") << "not json" << true << "Vendor: GPU" << "Maker";
    }

    void serviceAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(bool, updated);
        QFETCH(QString, secondName);
        QFETCH(QString, deviceRow);
        setPrivacyAccepted(true);
        Machine machine;
        InfoPage page;
        // Handed over before the collection, so that the document gets a configuration count of 2,
        // the number the answers are measured against.
        page.onConfigsReceived({{"Vendor: CPU", "CPU", true, ""}, {"Vendor: GPU", "dGPU", true, ""}});
        QVERIFY(collect(page));
        QCOMPARE(firstRow(page), QString("Device: Maker"));
        // Connected after the collection has ended, so the events hold just what the answer sets
        // off.
        Recorder recorder(page);
        page.onSystemInfoUpdateReceived(answer.toStdString());
        // The rows are rebuilt from the merged document whatever became of the configurations.
        QCOMPARE(firstRow(page), "Device: " + deviceRow);
        QCOMPARE(recorder.events.contains("sendUpdatedConfigs"), updated);
        QFile log(QtUI::Logger::currentLogFile());
        QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString logged = QString::fromUtf8(log.readAll());
        QVERIFY(logged.contains(QString::fromStdString("[InfoPage]: system info\n" + page.systemInfo().toJson(true))));
        // The end of the log is compared because lines of earlier cases may still stand in it; the
        // last line tells what became of this answer.
        QCOMPARE(logged.endsWith("[InfoPage]: DeviceStrings count is not equal.\n"), !updated);
        if (updated) {
            QCOMPARE(recorder.updated.size(), size_t(2));
            QCOMPARE(recorder.updated[0].name, std::string("Vendor: CPU"));
            QCOMPARE(QString::fromStdString(recorder.updated[1].name), secondName);
            QCOMPARE(recorder.updated[1].type, std::string("dGPU"));
            QCOMPARE(page.configs()[1].name, recorder.updated[1].name);
        } else {
            // A refused answer leaves the page's own list as it was, names included.
            QCOMPARE(page.configs()[1].name, std::string("Vendor: GPU"));
        }
    }
};

QTEST_MAIN(TestInfoPage)
#include "tst_infopage.moc"

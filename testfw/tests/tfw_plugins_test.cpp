// Plug-in loading, factory look-up and the guarded calls into plug-in code.

#include "fixturetest.h"
#include "logcapture.h"

#include "qgraphicscontext.h"
#include "tfw/metatypes.h"
#include "tfw/preload.h"
#include "tfw/testcalls.h"
#include "tfw/testfactory.h"
#include "tfw/testresult.h"

#include <ng/require.h>
#include <platform/modules/processmodules.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>
#include <sys/stat.h>

#include <map>
#include <set>

namespace {

using LogLines = std::vector<std::pair<int, std::string>>;

// TFW_FIXTURES has to expand to a string literal, because it is joined to "/" at compile time.
QString fixture(const char* subdir)
{
    return QStringLiteral(TFW_FIXTURES "/") + QLatin1String(subdir);
}

// Finds the counter by name at run time, so this program needs no link to the fixture library. The
// lookup sees only globally visible symbols and gives -1 when none matches. Callers compare two
// readings, so the absolute value does not matter.
int destroyedCount()
{
    using Fn = int (*)();
    const auto fn = reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, "tfwfix_destroyed_count"));
    return fn ? fn() : -1;
}

// Each fake overwrites the value, so it names the last one that ran; 0 means neither did.
int fakeCalls = 0; // which fake factory ran: 1 or 2

// Returns no test object, so create() yields null and the caller has nothing to delete.
tfw::CreateTestResult fakeFactoryA()
{
    fakeCalls = 1;
    return {nullptr, 1};
}

tfw::CreateTestResult fakeFactoryB()
{
    fakeCalls = 2;
    return {nullptr, 1};
}

} // namespace

// Qt Test runs initTestCase() once, then init() before each test function and each data row. The
// fixture library loaded in initTestCase() serves the later tests, so they depend on that load
// having worked.
class PluginsTest : public QObject
{
    Q_OBJECT

private slots:
    // Drops lines left by an earlier test or row, since the tests below compare exact line counts.
    void init() { log.take(); }
    void initTestCase()
    {
        QCOMPARE(preloadTestLibraries(fixture("plugins")), 1);
        log.take();
    }

    void preloadFilter();
    void preloadExportsSymbolsGlobally();
    void preloadSkipsWhatIsNoWholeLibrary();
    void factoryLookup_data();
    void factoryLookup();
    void factorySearchesModulesInOrder();
    void duplicateFactoryResolvesToFirstLoaded();
    void guardedCallsCatchPluginExceptions();
    void nullWidgetIsAFailedPrecondition();
    void queuedTypesAreRegisteredUnderSignatureNames();

private:
    // take() hands over the lines gathered since the previous take() and empties the store.
    LogCapture log;
};

// Builds a directory tree, preloads it once and works out each file's fate from the log. A skipped
// file leaves no line, so Skipped is never read from the log but concluded from a path's absence.
void PluginsTest::preloadFilter()
{
    enum Outcome { Loaded, Skipped, LoadFails };
    struct Row {
        const char* path;
        Outcome outcome;
    };
    const Row rows[] = {
        {"plain.so", Loaded},
        {"win.dll", Loaded},
        {"mac.dylib", Loaded},
        {"sub/dir/deep.so", Loaded},
        {"plain.x_d.so", Loaded},   // the base name stops at the first dot
        {"upper_D.so", Loaded},     // the "_d" rule is case-sensitive
        {"plain_d.so", Skipped},
        {"plain_d.x.so", Skipped},
        {"sub/deep_d.dll", Skipped},
        {"upper.SO", Skipped},      // endings are case-sensitive
        {"lib.so.1", Skipped},
        {"notes.txt", Skipped},
        {".hidden.so", Skipped},    // the default filter lists no hidden files
        {"broken.so", LoadFails},   // not a library
    };

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The same valid library is copied under every name except the broken one, so the file name
    // alone decides between Loaded and Skipped.
    const QString library = fixture("empty") + "/libtfwfix_empty.so";
    QVERIFY2(QFile::exists(library), qPrintable(library));
    // The directory is left out of `expected`; trying it would add an entry to `seen` or an
    // unknown line, and either fails the test.
    QVERIFY(QDir(dir.path()).mkpath("folder.so")); // a directory with a library ending
    std::map<std::string, Outcome> expected;
    for (const Row& row : rows) {
        // The absolute path is the map key and has to equal the path printed in the log line
        // character for character.
        const QString path = QDir(dir.path()).absoluteFilePath(row.path);
        // QFile::copy does not create parent directories, which "sub/dir/deep.so" needs.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (row.outcome == LoadFails) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // These 20 bytes must get as far as the loader and give "failed to load: ", not the
            // "not loaded, " line that files cut short receive. The file is closed at the end of
            // this block, before the preload reads it.
            f.write("not a shared object\n");
        } else {
            QVERIFY(QFile::copy(library, path));
        }
        expected[path.toStdString()] = row.outcome;
    }

    const int count = preloadTestLibraries(dir.path());

    std::map<std::string, Outcome> seen;
    for (const auto& [level, text] : log.take()) {
        const std::string ok = " sucessfully loaded";
        const std::string fail = "failed to load: ";
        // The size test comes first because the subtraction is unsigned and would wrap on a
        // shorter text. What remains in front of the suffix is the path. A line that fits neither
        // pattern fails the test.
        if (level == ng::log::INFO && text.size() > ok.size() && text.compare(text.size() - ok.size(), ok.size(), ok) == 0)
            seen[text.substr(0, text.size() - ok.size())] = Loaded;
        else if (level == ng::log::WARN && text.rfind(fail, 0) == 0)
            seen[text.substr(fail.size())] = LoadFails;
        else
            QFAIL(text.c_str());
    }
    int loaded = 0;
    for (const auto& [path, outcome] : expected) {
        const auto it = seen.find(path);
        const Outcome got = it == seen.end() ? Skipped : it->second;
        QVERIFY2(got == outcome, path.c_str());
        // Adds 1 for each row expected to load, which comes to 6 for the table above.
        loaded += outcome == Loaded;
    }
    // Six loaded files and one failed load make 7; the seven skipped names must not appear.
    QCOMPARE(seen.size(), size_t(7)); // nothing else was tried, the directory included
    // The return value counts successful loads only, so broken.so is not part of it.
    QCOMPARE(count, loaded);
}

// Every plug-in file is loaded at start: a file cut short (an interrupted copy, a full disk)
// would end every start with SIGBUS once the loader touches a segment past its end, a link to a
// FIFO would hang it, a link to a device would be mapped. Each is skipped with a line that says why.
void PluginsTest::preloadSkipsWhatIsNoWholeLibrary()
{
    QFile whole(fixture("empty") + "/libtfwfix_empty.so");
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // Guarantees that half the library, 64 bytes and 3 bytes are all real cuts, each of a
    // different length.
    QVERIFY(bytes.size() > 4096);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath("fifo");
    // The FIFO's own name has no library ending, so the scan reaches it only through the link
    // libfifo.so. Opening it for reading would block for want of a writer, so a preload that opens
    // before checking the file type would hang here.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Row {
        const char* name;
        int keep;         // bytes of the library kept; -1 for a link to `target`
        QString target;
        const char* why;  // start of the reason; empty when the file loads
    };
    const Row rows[] = {
        {"libwhole.so", int(bytes.size()), {}, ""},
        {"libhalf.so", int(bytes.size()) / 2, {}, "cut short: its headers name "},
        {"liblastbyte.so", int(bytes.size()) - 1, {}, "cut short: its headers name "},
        {"libheader.so", 64, {}, "cut short: its headers name "},
        {"libident.so", 3, {}, "cut short: the file has 3 bytes"},
        {"libfifo.so", -1, fifo, "not a regular file"},
        {"libzero.so", -1, "/dev/zero", "not a regular file"},
    };
    for (const Row& row : rows) {
        const QString path = dir.filePath(row.name);
        // Link rows have no content to write; the link takes the library name and points at the
        // special file.
        if (row.keep < 0) {
            QVERIFY(QFile::link(row.target, path));
            continue;
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes.left(row.keep)), qint64(row.keep));
    }

    // Of the seven names only libwhole.so loads.
    QCOMPARE(preloadTestLibraries(dir.path()), 1);
    std::map<std::string, std::string> lines;
    for (const auto& [level, text] : log.take()) {
        // Reduces both kinds of line to the file name. A success line loses its suffix first; a
        // warning has no such suffix, so find() gives npos and the whole text stays. The path ends
        // the text in both cases, so what follows the last slash is the name, such as
        // "libhalf.so".
        const std::string path = text.substr(0, text.find(" sucessfully loaded"));
        lines[path.substr(path.rfind('/') + 1)] = (level == ng::log::WARN ? "WARN " : "INFO ") + text;
    }
    // Every row must leave exactly one entry, so no file is passed over silently. Checking this
    // first also matters because lines[...] below would insert an empty text for a missing name.
    QCOMPARE(lines.size(), std::size(rows));
    for (const Row& row : rows) {
        const QString line = QString::fromStdString(lines[row.name]);
        const QString path = dir.filePath(row.name);
        if (*row.why == 0)
            QCOMPARE(line, "INFO " + path + " sucessfully loaded");
        else
            QVERIFY2(line.startsWith("WARN not loaded, " + QLatin1String(row.why)) && line.endsWith(": " + path),
                     qPrintable(line));
    }
    // Uses the same integer division as the row above: a library of 5001 bytes would be cut to
    // 2500, and the warning has to report 2500.
    const QString half = QString::fromStdString(lines["libhalf.so"]);
    QVERIFY2(half.contains(QStringLiteral(" bytes, the file has %1: ").arg(bytes.size() / 2)), qPrintable(half));
}

// RTLD_DEFAULT does not find symbols of a library opened with local visibility, so this lookup
// fails if the preload stops exporting them globally.
void PluginsTest::preloadExportsSymbolsGlobally()
{
    // Loaded in initTestCase; the hint makes its symbols visible to every later module.
    QVERIFY(::dlsym(RTLD_DEFAULT, "create_test_finish") != nullptr);
    const QString again = fixture("plugins");
    QCOMPARE(preloadTestLibraries(again), 1); // a second preload only adds a reference
    const LogLines lines = log.take();
    QCOMPARE(lines.size(), size_t(1));
    QCOMPARE(lines[0].first, int(ng::log::INFO));
    QCOMPARE(QString::fromStdString(lines[0].second), again + "/libtfwfix_tests.so sucessfully loaded");
}

// `level` applies to all of a row's messages and is -1 where none are expected. `destroyed` is how
// many test objects create() itself must destroy, not counting the deletion done by the test body.
void PluginsTest::factoryLookup_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("created");
    QTest::addColumn<int>("level");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("destroyed");

    QTest::newRow("finish") << QByteArray("finish") << true << true << -1 << QStringList() << 0;
    // The object already exists when the version is found not to match, so create() has to destroy
    // it: one destruction and a null result.
    QTest::newRow("api version 2") << QByteArray("version2") << true << false << int(ng::log::ERROR)
                                   << QStringList{"API version mismatch: test: 2, factory: 1"} << 1;
    // A throwing destructor adds a second message after the mismatch but must not escape from
    // create(); the destruction still counts.
    QTest::newRow("api version 2, destructor throws")
        << QByteArray("version2_destructor_throws") << true << false << int(ng::log::ERROR)
        << QStringList{"API version mismatch: test: 2, factory: 1", "test threw in destructor: destructor threw"}
        << 1;
    QTest::newRow("no test") << QByteArray("no_test") << true << false << -1 << QStringList() << 0;
    // The exception comes before any object is handed over, so there is nothing to destroy.
    QTest::newRow("factory throws") << QByteArray("factory_throws") << true << false << int(ng::log::ERROR)
                                    << QStringList{"test factory failed: factory threw"} << 0;
    // A well-formed name without a matching symbol makes the factory invalid but logs nothing,
    // unlike the malformed names below.
    QTest::newRow("missing") << QByteArray("missing") << false << false << -1 << QStringList() << 0;
    // The trailing newline has its own case because a regular expression ending in "$" commonly
    // accepts one. Percent-encoding keeps row titles printable: "finish\n" is shown as
    // "finish%0A".
    for (const char* bad : {"fin-ish", "../finish", "finish ", "", "finish\n", "fin\xc3\xa9sh", "finish()"})
        QTest::newRow(qPrintable("bad name " + QString::fromUtf8(bad).toUtf8().toPercentEncoding()))
            << QByteArray(bad) << false << false << int(ng::log::WARN) << QStringList{"invalid factory method name"}
            << 0;
}

void PluginsTest::factoryLookup()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, valid);
    QFETCH(bool, created);
    QFETCH(int, level);
    QFETCH(QStringList, messages);
    QFETCH(int, destroyed);

    // The counter runs on across rows, so only the difference is meaningful.
    const int destroyedBefore = destroyedCount();
    const TestFactory factory(name.constData());
    QCOMPARE(factory.isValid(), valid);
    // Also called on an invalid factory, where it must return null.
    tfw::TestBase* test = factory.create();
    QCOMPARE(test != nullptr, created);
    // Has to be read before deleteTest() below, which would raise the counter as well.
    QCOMPARE(destroyedCount() - destroyedBefore, destroyed);
    if (test) {
        auto* fixtureTest = static_cast<FixtureTest*>(test);
        QCOMPARE(fixtureTest->behaviour, FixtureTest::Finish);
        QVERIFY(tfw::deleteTest(test, nullptr));
    }

    // Covers the lookup in the constructor as well as create(), in the order the messages were
    // logged.
    const LogLines lines = log.take();
    QCOMPARE(lines.size(), size_t(messages.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines[i].first, level);
        QCOMPARE(QString::fromStdString(lines[i].second), messages[int(i)]);
    }
}

// Replaces the real process modules with a fake list that records each query as "module:symbol".
// The first module lacks the symbol and the next two both offer it, which shows both the order and
// where the search stops.
void PluginsTest::factorySearchesModulesInOrder()
{
    platform::modules::FakeProcessModules modules;
    modules.entries.push_back({{"/app", true}, {}});
    modules.entries.push_back({{"/one.so", false}, {{"create_test_x", reinterpret_cast<void*>(&fakeFactoryA)}}});
    modules.entries.push_back({{"/two.so", false}, {{"create_test_x", reinterpret_cast<void*>(&fakeFactoryB)}}});

    const TestFactory factory("x", modules);
    QVERIFY(factory.isValid());
    // The search goes past the miss in /app and ends at the first hit, so /two.so is never asked.
    QCOMPARE(modules.lookups, (std::vector<std::string>{"/app:create_test_x", "/one.so:create_test_x"}));
    QVERIFY(!factory.create());
    // Shows that the function found in /one.so is the one create() calls.
    QCOMPARE(fakeCalls, 1);
    QCOMPARE(log.take().size(), size_t(0)); // a null test gives no message

    modules.lookups.clear();
    QVERIFY(!TestFactory("x;y", modules).isValid());
    // The bad name is turned down before a single module is queried.
    QVERIFY(modules.lookups.empty());
    log.take();
}

void PluginsTest::duplicateFactoryResolvesToFirstLoaded()
{
    // The order of these two preloads decides the result: the library from "first" must supply the
    // test, recognised by its tag "a".
    QCOMPARE(preloadTestLibraries(fixture("first")), 1);
    QCOMPARE(preloadTestLibraries(fixture("second")), 1);
    log.take();
    tfw::TestBase* test = TestFactory("duplicate").create();
    QVERIFY(test);
    QCOMPARE(static_cast<FixtureTest*>(test)->tag, std::string("a"));
    QVERIFY(tfw::deleteTest(test, nullptr));
}

// Puts a well-behaved and a throwing test through the same guarded calls. On a throw each call
// returns false, and where the text is checked it holds the exception's message. `error` is
// emptied before each later call whose text is compared, so an old message cannot satisfy the
// check.
void PluginsTest::guardedCallsCatchPluginExceptions()
{
    struct Row {
        const char* factory;
        bool throws;
    };
    for (const Row& row : {Row{"finish", false}, Row{"calls_throw", true}}) {
        tfw::TestBase* test = TestFactory(row.factory).create();
        QVERIFY(test);
        std::string error;

        QCOMPARE(tfw::callConfigure(test, "{\"version\": 1}", &error), !row.throws);
        QCOMPARE(error, std::string(row.throws ? "configure threw" : ""));
        if (!row.throws)
            QCOMPARE(static_cast<FixtureTest*>(test)->descriptor, std::string("{\"version\": 1}"));

        // 5.0 is a marker: it must survive when the plug-in throws, while the well-behaved test
        // overwrites it with -1.
        float progress = 5.0f;
        QCOMPARE(tfw::callProgress(test, progress, &error), !row.throws);
        QCOMPARE(progress, row.throws ? 5.0f : -1.0f);

        std::string json;
        error.clear();
        QCOMPARE(tfw::callResult(test, json, &error), !row.throws);
        QCOMPARE(error, std::string(row.throws ? "result threw" : ""));
        tfw::TestResult result;
        // After a throw `json` must not hold a readable result, so parsing it fails too.
        QCOMPARE(tfw::fromJsonString(json, result, nullptr), !row.throws);

        error.clear();
        QCOMPARE(tfw::cancelTest(test, &error), !row.throws);
        // The flag must be set in both rows, even when the plug-in's cancel code throws.
        QVERIFY(test->cancelled);
        QCOMPARE(error, std::string(row.throws ? "cancel threw" : ""));

        const int before = destroyedCount();
        error.clear();
        QCOMPARE(tfw::deleteTest(test, &error), !row.throws);
        QCOMPARE(error, std::string(row.throws ? "destructor threw" : ""));
        // A destructor that throws still counts as one destruction, and `test` must not be used
        // after this point.
        QCOMPARE(destroyedCount(), before + 1);
    }
    // Deleting null counts as success and needs no error string.
    QVERIFY(tfw::deleteTest(nullptr, nullptr));
}

void PluginsTest::nullWidgetIsAFailedPrecondition()
{
    // QFAIL leaves by returning, not by throwing, so the handler below cannot swallow it. Only the
    // start of the message is compared, because the file path after it depends on the build.
    try {
        QGraphicsContext context(nullptr);
        QFAIL("no exception");
    } catch (const ng::require_failed& e) {
        const QString text = QString::fromUtf8(e.what());
        QVERIFY2(text.startsWith("Required condition not met, cond: (widget) in "
                                 "QGraphicsContext::QGraphicsContext, file: "),
                 qPrintable(text));
    }
}

// A queued signal stores its arguments by type name, and Qt drops the call when that name is not
// registered.
void PluginsTest::queuedTypesAreRegisteredUnderSignatureNames()
{
    tfw::registerMetaTypes();
    for (const char* signature : {"tfw::TestBase*", "const std::string&", "const std::vector<std::string>&",
                                  "const tfw::TestResultList&", "tfw::TestList", "const tfw::TestResult&"}) {
        // Qt looks types up in normalized form, without const and reference: "const std::string&"
        // becomes "std::string". Registration has to cover that form.
        const QByteArray name = QMetaObject::normalizedType(signature);
        QVERIFY2(QMetaType::type(name.constData()) != QMetaType::UnknownType, name.constData());
    }
}

// No GUI application is created, so this program runs without a display; the only graphics context
// tried here gets a null widget.
QTEST_GUILESS_MAIN(PluginsTest)
#include "tfw_plugins_test.moc"

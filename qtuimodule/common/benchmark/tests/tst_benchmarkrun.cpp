// Whole runs of the benchmark page on an X server with Mesa's OpenGL: the fixture plug-ins run
// on their Runner threads, descriptors come from the local service's fixture folder through
// the network manager, and the resource handler stores the sessions.

#include "runharness.h"

#include "benchmarkpage.h"
#include "dictionary.h"
#include "loadingscreen.h"
#include "networkmanager.h"
#include "resourcehandler.h"
#include "resultspage.h"
#include "testwidget.h"

#include "tfw/descriptor.h"
#include "tfw/glwidget.h"
#include "tfw/runner.h"
#include "tfw/testresult.h"
#include "threadsendfirst.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <optional>

using QtUI::BenchmarkPage;
using runharness::Fixtures;
using runharness::Harness;

namespace {

// The pause before a test starts, in the runs that are not about the pause itself.
constexpr int kShortStartDelayMs = 100;

// The points at which endingsInEveryState() interrupts a run, in the order one test passes through
// them: descriptor requested, descriptor in and the pause running, the test's init, its measured
// run, and its result waiting to be validated.
enum class State { Loading, Delay, Initialising, Measuring, AwaitingValidation };
// Space asks to skip the current test; the other four are ways to end the whole run. Whether one
// takes effect depends on the state, as worked out in endingsInEveryState().
enum class Cause { Escape, Space, FocusOut, NetworkError, ConnectionLoss };

// Reads a stored file back through the framework's own parser. A text that does not parse gives a
// warning and whatever was read so far, so the caller's comparison fails with the parser's reason
// already in the output.
tfw::TestResult readResult(const QString& text)
{
    tfw::TestResult result;
    std::string error;
    if (!tfw::fromJsonString(text.toStdString(), result, &error))
        qWarning("stored result does not read: %s", error.c_str());
    return result;
}

// Text that is not a JSON object gives an empty object. QJsonObject keeps its keys sorted, so two
// texts with the same members in another order compare equal once written out again.
QJsonObject jsonObject(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

} // namespace

// Columns of test data and signal arguments travel as QVariant, which needs these types declared.
// The vector of strings is also what the history signal carries.
Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(Cause)
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)

class TestBenchmarkRun : public QObject
{
    Q_OBJECT

    static QtUI::ResourceHandler* handler() { return QtUI::ResourceHandler::instance(); }

    // A folder outside the data folder for the links to lead to. As a member it lives as long as
    // the test object, so the links made in initTestCase() keep their target through all the
    // tests; its destructor removes it.
    QTemporaryDir outside;

    // Runs the ids to their end and returns the one stored session.
    static bool runToSession(Harness& h, const std::vector<std::string>& ids, runharness::Session& session)
    {
        // Returns false instead of checking itself, because a QVERIFY in a helper would leave just
        // the helper. Callers wrap it in QVERIFY, so a timeout or a wrong number of sessions ends
        // their test.
        h.start(ids);
        if (!h.waitFor([&h] { return !h.finishedRuns.empty(); }, 20000) || !h.settle())
            return false;
        const auto sessions = runharness::storedSessions();
        // Exactly one session is expected, which relies on init() having cleared the stored
        // results before the test.
        if (sessions.size() != 1)
            return false;
        session = sessions.front();
        return true;
    }

    // The stored result of one test of the session.
    static tfw::ResultItem storedItem(const runharness::Session& session, const std::string& id)
    {
        // The file is named after the test id. With no item in it, a default item comes back, so
        // the caller's comparison fails where front() on an empty list would be undefined.
        const tfw::TestResult result = readResult(session.read(QString::fromStdString(id) + ".json"));
        return result.results.empty() ? tfw::ResultItem() : result.results.front();
    }

private slots:
    void initTestCase()
    {
        runharness::setUpProcess();
        // Links inside the data folder: to a folder outside it, to a folder inside it, to one
        // outside beside which "x" stands, to a folder inside whose parent holds "x", to a
        // sibling folder whose name begins with the data folder's, and to a link inside that
        // leads outside.
        const QString data = handler()->dataPath();
        // Its path begins with the whole path of the data folder: with data at /d, this is
        // /d-sibling. A check that compared bare text prefixes would take it for a folder inside.
        const QString sibling = data + "-sibling";
        // The folder "x" beside "deep" is where linked_deep/../x ends when the link is followed
        // first. Shortening the text alone would give "x" directly in the data folder.
        QVERIFY(QDir().mkpath(data + "/cl/deep") && QDir().mkpath(data + "/cl/x") && outside.isValid());
        QVERIFY(QDir().mkpath(outside.path() + "/inner") && QDir().mkpath(outside.path() + "/x"));
        QVERIFY(QDir().mkpath(sibling));
        // The last target is relative, so the system looks it up beside the link itself:
        // linked_twice leads to linked_hop in the data folder, and from there to the outside
        // folder.
        const QList<QPair<QString, QString>> links = {{"linked_out", outside.path()},
                                                      {"linked_in", data + "/cl"},
                                                      {"linked_up", outside.path() + "/inner"},
                                                      {"linked_deep", data + "/cl/deep"},
                                                      {"linked_sibling", sibling},
                                                      {"linked_hop", outside.path()},
                                                      {"linked_twice", "linked_hop"}};
        for (const auto& link : links) {
            // QFile::link() fails when the name exists, and a link kept from an earlier process
            // would point to a temporary folder that is gone. Removing a link leaves its target
            // alone.
            QFile::remove(data + "/" + link.first);
            QVERIFY(QFile::link(link.second, data + "/" + link.first));
        }
        BenchmarkPage::startDelayMs = kShortStartDelayMs;
        // How long the page waits for a cancelled test or a blocked release before it goes on,
        // kept short because several tests here run into it on purpose.
        BenchmarkPage::cancelWaitMs = 400;
    }

    // Gives each test an empty results folder, fixtures that wait again where they are meant to,
    // and no remembered context. The checks for exactly one session, and for a context version of
    // 0 when no test was made, depend on this.
    void init()
    {
        QVERIFY(handler()->clearResults(false));
        Fixtures::release(false);
        Fixtures::forgetContext();
    }

    void cleanup()
    {
        // A test that ignores its cancel may be left running by a failed check: let it end.
        Fixtures::release(true);
        // This wait keeps the event loop running and ends when no fixture test is alive. One left
        // over would be counted by alive(), inInit() and inRun() in the next test.
        QTRY_COMPARE_WITH_TIMEOUT(Fixtures::alive(), 0, 5000);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        BenchmarkPage::startDelayMs = kShortStartDelayMs;
    }

    void threeTestsRunAndAreStoredAsOneSession()
    {
        // This test alone looks at the pause itself, so it uses the full three seconds; cleanup()
        // puts the short value back.
        BenchmarkPage::startDelayMs = 3000;
        Harness h;
        // Connected before the run, so the history sent when the session is stored is not missed.
        QSignalSpy history(handler(), &QtUI::ResourceHandler::sendResultHistoryEntries);
        const std::vector<std::string> ids = {"cl_facedetect", "cl_fluid_64k", "cl_fft"};
        // Index 1 is the second configuration, "Fixture: GPU". It turns up again in each result's
        // configId and in the history entry at the end.
        h.page->onDeviceIndexReceived(1);
        h.start(ids);

        // The page covers the window, which went full screen, and the cursor is gone.
        QVERIFY(h.page->isRunning());
        QVERIFY(h.page->isVisible());
        QVERIFY(h.window.isFullScreen());
        QCOMPARE(h.page->geometry(), h.window.rect());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BlankCursor);

        // The test starts only after the pause that follows its descriptor.
        auto* start = h.page->findChild<QTimer*>("startTimer");
        QVERIFY(h.waitFor([start] { return start->isActive(); }));
        QCOMPARE(start->interval(), 3000);
        // While the pause runs no test object exists yet; it is made when the start timer fires.
        QCOMPARE(Fixtures::alive(), 0);
        QVERIFY(h.loadingScreen()->isVisible());

        // The three pauses alone take nine seconds, so the limit is well above that of the other
        // runs.
        QVERIFY(h.waitFor([&h] { return !h.finishedRuns.empty(); }, 30000));
        QVERIFY(h.settle());
        QCOMPARE(h.queried, ids);
        QCOMPARE(h.validated, ids);
        QCOMPARE(h.started, 3);
        QCOMPARE(h.loadingNames, (QStringList{"Face detection", "Particle simulation", "Ocean surface (FFT)"}));
        QCOMPARE(h.finishedRuns.size(), size_t(1));
        const tfw::TestResultList& results = h.finishedRuns.front();
        QCOMPARE(results.size(), size_t(3));
        for (size_t i = 0; i < ids.size(); ++i) {
            QCOMPARE(results[i].results.front().test_id, ids[i]);
            QCOMPARE(results[i].results.front().status, tfw::OK);
            QCOMPARE(results[i].results.front().compute_result.configId, 1);
        }
        QVERIFY(h.page->pendingTestIds().empty());
        QVERIFY(!h.page->isVisible());
        QCOMPARE(h.closed, 1);
        // The start button is disabled once for each of the three tests and enabled at the end; an
        // enable between two tests would not be caught here, a missing disable would.
        QCOMPARE(std::count(h.enableValues.begin(), h.enableValues.end(), false), 3);
        QCOMPARE(h.enableValues.back(), true);

        const auto sessions = runharness::storedSessions();
        QCOMPARE(sessions.size(), size_t(1));
        const runharness::Session& session = sessions.front();
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d$").match(session.name).hasMatch());
        // The names are in alphabetical order, so "cl_fft" stands before "cl_fluid_64k" although
        // it ran after it.
        QCOMPARE(session.files, (QStringList{"cl_facedetect.json", "cl_fft.json", "cl_fluid_64k.json", "configurations"}));
        // Both configurations are listed in index order, not just the chosen one.
        QCOMPARE(session.read("configurations"), QString("Fixture: CPU\nFixture: GPU\n"));
        for (size_t i = 0; i < ids.size(); ++i) {
            // What is stored is the page's own writing of the result it read.
            const QString text = session.read(QString::fromStdString(ids[i]) + ".json");
            // Compared as text, so a result that was changed between the signal and the file would
            // show even if it still parsed.
            QCOMPARE(text.toStdString(), results[i].toJsonString(0));
            QCOMPARE(readResult(text).results.front().test_id, ids[i]);
        }
        QVERIFY(!history.isEmpty());
        // The history may be sent more than once, and the last one describes the finished state.
        // Its single entry joins the session name and the name of the configuration at index 1
        // with "@@@".
        const auto entries = history.last()[0].value<std::vector<std::string>>();
        QCOMPARE(entries, std::vector<std::string>{session.name.toStdString() + "@@@Fixture: GPU"});
    }

    void endingsInEveryState_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<Cause>("cause");
        const QList<QPair<State, const char*>> states = {{State::Loading, "loading"},
                                                          {State::Delay, "delayed start"},
                                                          {State::Initialising, "initialising"},
                                                          {State::Measuring, "measuring"},
                                                          {State::AwaitingValidation, "awaiting validation"}};
        const QList<QPair<Cause, const char*>> causes = {{Cause::Escape, "Escape"},
                                                          {Cause::Space, "Space"},
                                                          {Cause::FocusOut, "focus loss"},
                                                          {Cause::NetworkError, "network error"},
                                                          {Cause::ConnectionLoss, "connection loss"}};
        // Five states times five causes make 25 rows, each named after its pair, for example
        // "measuring, Space".
        for (const auto& state : states)
            for (const auto& cause : causes)
                QTest::addRow("%s, %s", state.second, cause.second) << state.first << cause.first;
    }

    void endingsInEveryState()
    {
        QFETCH(State, state);
        // Escape, a network error and a connection loss stop the run in all five states, which is
        // 15 rows, and a focus loss adds one while measuring. Space skips in one row. In the
        // remaining 8 rows the cause has no effect and the run must finish normally.
        QFETCH(Cause, cause);
        // Space skips only a measured test; a focus loss counts only while a test is measured.
        const bool stops = cause != Cause::Space && (cause != Cause::FocusOut || state == State::Measuring);
        const bool skips = cause == Cause::Space && state == State::Measuring;

        // The first test is chosen so that it stays in the wanted state: "slow_init" waits in its
        // init until the fixtures are released, and "measure" is the one used for interrupting a
        // measured run. The other states need no special test.
        std::string first = "cl_facedetect";
        if (state == State::Initialising)
            first = "slow_init";
        else if (state == State::Measuring)
            first = "measure";
        const std::string second = "cl_fft";
        // Taken before the run, so the log checks see the lines of this row and not the same test
        // names from earlier rows.
        const qint64 mark = runharness::logMark();

        Harness h;
        // A second window of the application, which takes the activation away from the page in the
        // focus rows, so the focus loss comes from the window system and not from a made-up event.
        QWidget other;
        other.setWindowTitle("another program");
        // Set before the start, or the first validation could be answered before the test gets to
        // look.
        h.holdValidations = state == State::AwaitingValidation;
        h.start({first, second});
        auto* start = h.page->findChild<QTimer*>("startTimer");
        switch (state) {
        case State::Loading:
            // Checked directly after start(), without waiting, so the descriptor request is still
            // unanswered and the pause has not begun.
            QVERIFY(h.answers == 0 && !start->isActive());
            break;
        case State::Delay:
            QVERIFY(h.waitFor([start] { return start->isActive(); }));
            break;
        case State::Initialising: {
            QVERIFY(h.waitFor([] { return Fixtures::inInit() == 1; }));
            // The loading screen follows the test's loading progress.
            auto* bar = h.loadingScreen()->findChild<QProgressBar*>("progressBar");
            // A maximum of 100 tells real progress from the busy bar, whose maximum is 0. The
            // value 50 is the fixture halfway through its loading.
            QVERIFY(h.waitFor([bar] { return bar->maximum() == 100 && bar->value() == 50; }));
            break;
        }
        case State::Measuring:
            // A running test alone is not enough. The loading screen has to be gone before the
            // page treats the test as measured, and the page needs the focus, or there would be
            // none to lose in the focus row.
            QVERIFY(h.waitFor([&h] {
                return Fixtures::inRun() == 1 && h.loadingScreen() && h.loadingScreen()->isHidden()
                       && QApplication::focusWidget() == h.page;
            }));
            // The test's thread is favoured over the GUI thread while it is measured.
            QCOMPARE(h.page->findChild<Runner*>()->priority(), QThread::TimeCriticalPriority);
            // The GUI thread gives way for the measurement. This is the value that has to be gone
            // again after a stop, which the stop branch checks.
            QCOMPARE(QThread::currentThread()->priority(), QThread::LowestPriority);
            break;
        case State::AwaitingValidation:
            QVERIFY(h.waitFor([&h] { return h.heldValidations() == 1; }));
            break;
        }

        switch (cause) {
        case Cause::Escape:
            QTest::keyClick(h.page, Qt::Key_Escape);
            break;
        case Cause::Space:
            QTest::keyClick(h.page, Qt::Key_Space);
            break;
        case Cause::FocusOut:
            other.show();
            other.activateWindow();
            // Activation is up to the window manager and takes a while. Once this wait is over,
            // the focus change has been processed.
            QVERIFY(QTest::qWaitForWindowActive(&other));
            break;
        case Cause::NetworkError:
            emit QtUI::NetworkManager::instance()->networkError(QtUI::NetworkFailure, "connection reset");
            break;
        case Cause::ConnectionLoss:
            h.page->onConnectionLost();
            break;
        }

        if (stops) {
            // Checked without a further wait: the stop is complete, with the page hidden and the
            // run closed, when the cause has been handled.
            QVERIFY(!h.page->isRunning());
            QVERIFY(!h.page->isVisible());
            QCOMPARE(h.closed, 1);
            QCOMPARE(h.enableValues.back(), true);
            QVERIFY(QThread::currentThread()->priority() != QThread::LowestPriority);
            // An answer the stopped run still waited for changes nothing.
            h.holdValidations = false;
            // The hold is lifted first, so that nothing is caught again, and then the waiting
            // answer is delivered to a page whose run is over.
            h.releaseValidations();
            // The loss is reported after the stop; nothing starts once the pause is over.
            if (cause == Cause::FocusOut)
                QTRY_COMPARE(h.focusLostCount, 1);
            else if (cause == Cause::NetworkError)
                QTRY_COMPARE(h.networkErrorCount, 1);
            // Twice the 100 ms pause: a start timer that had survived the stop would have fired by
            // then, and the log check below would find the start of a test.
            QTest::qWait(2 * kShortStartDelayMs);
            QVERIFY(h.settle());
            QCOMPARE(h.focusLostCount, cause == Cause::FocusOut ? 1 : 0);
            QCOMPARE(h.networkErrorCount, cause == Cause::NetworkError ? 1 : 0);
            QVERIFY(h.finishedRuns.empty());
            QVERIFY(runharness::storedSessions().empty());
            const QString log = runharness::logSince(mark);
            QVERIFY2(!log.contains(QString::fromStdString("Test '" + second + "' started.")), qPrintable(log));
            // In these two states the stop came before the first test was made, so not even that
            // one may appear as started. In the later states it had started already.
            if (state == State::Loading || state == State::Delay)
                QVERIFY(!log.contains(QString::fromStdString("Test '" + first + "' started.")));
            // Just the first descriptor was asked for; a second request would mean the stopped run
            // had moved on.
            QCOMPARE(h.queried, std::vector<std::string>{first});
            return;
        }

        // The run goes on to its end and stores both tests.
        QVERIFY(h.page->isRunning());
        // Lets "slow_init" leave its init, so the run can go on to its end.
        if (state == State::Initialising)
            Fixtures::release(true);
        if (state == State::AwaitingValidation) {
            h.holdValidations = false;
            h.releaseValidations();
        }
        QVERIFY(h.waitFor([&h] { return !h.finishedRuns.empty(); }, 20000));
        QVERIFY(h.settle());
        QCOMPARE(h.focusLostCount, 0);
        const auto sessions = runharness::storedSessions();
        QCOMPARE(sessions.size(), size_t(1));
        // Two results and the file "configurations".
        QCOMPARE(sessions.front().files.size(), 3);
        // A skipped test is stored as cancelled, not left out, and it goes through validation like
        // the other, which the last check confirms. While measuring, Space is the one cause that
        // gets here, since a focus loss stops the run.
        QCOMPARE(storedItem(sessions.front(), first).status, skips ? tfw::CANCELLED : tfw::OK);
        QCOMPARE(storedItem(sessions.front(), second).status, tfw::OK);
        QCOMPARE(h.validated, (std::vector<std::string>{first, second}));
    }

    // Rows for the choice of an OpenGL version from a descriptor's list. Versions are written as
    // ten times the major plus the minor number, so 4.3 is 43. The failing rows have 0, which is
    // what the fixtures report when no test has seen a context.
    void openGLVersionChoice_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("error");  // empty when the test runs
        QTest::addColumn<int>("version");    // the least version of the context the test drew into
        QTest::addColumn<bool>("core");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("GL 3.2, then ES 2.0") << "gl32_es20" << "" << 32 << false << "";
        QTest::newRow("GL 4.3") << "gl43" << "" << 43 << true << "";
        QTest::newRow("GL 4.5, what the surface has") << "gl45" << "" << 45 << true << "";
        QTest::newRow("GL 4.6, above the surface")
            << "gl46" << "Requirements not met. OpenGL 4.6 needed." << 0 << false
            << "[BenchmarkPage]: Requirements not met. OpenGL 4.6 needed.";
        // Order decides here: 4.6 alone would be refused as in the row above, but the later 3.3
        // entry replaces it and the test runs.
        QTest::newRow("GL 4.6, then GL 3.3: the last counts") << "gl46_then_33" << "" << 33 << false << "";
        QTest::newRow("only ES and DX") << "es_dx_only" << "STATUS_INVALID_CONFIGURATION" << 0 << false
                                        << "[BenchmarkPage]: No versions.";
        QTest::newRow("GL 0.0") << "gl_zero" << "STATUS_INVALID_CONFIGURATION" << 0 << false
                                << "[BenchmarkPage]: No versions.";
    }

    void openGLVersionChoice()
    {
        QFETCH(QString, id);
        QFETCH(QString, error);
        QFETCH(int, version);
        QFETCH(bool, core);
        QFETCH(QString, logLine);
        const qint64 mark = runharness::logMark();
        Harness h;
        runharness::Session session;
        // A test whose version cannot be met still gives a finished run with one stored session,
        // so this holds for the failing rows too.
        QVERIFY(runToSession(h, {id.toStdString()}, session));
        const tfw::ResultItem item = storedItem(session, id.toStdString());
        QCOMPARE(item.test_id, id.toStdString());
        if (!error.isEmpty()) {
            QCOMPARE(item.status, tfw::FAILED);
            QCOMPARE(QString::fromStdString(item.error_string), error);
            QCOMPARE(Fixtures::contextVersion(), 0); // no test was made
            QVERIFY(runharness::logSince(mark).contains(logLine));
            return;
        }
        QCOMPARE(item.status, tfw::OK);
        // A driver may hand out a newer context than the one asked for, so a request for 3.2 is
        // also met by a version of 45.
        QVERIFY2(Fixtures::contextVersion() >= version, qPrintable(QString::number(Fixtures::contextVersion())));
        QCOMPARE(Fixtures::contextCore(), core);
    }

    // Each row names a descriptor that cannot be used, the id its result is stored under, the
    // stored error and the text expected in the log. They follow the path of a test: parsing,
    // making the factory and the test, configuring it, its data folder, its thread and its result.
    void unusableDescriptorsFailTheirTest_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("storedId");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("logLine");
        const QString invalid = "STATUS_INVALID_CONFIGURATION";
        const QString cannot = "STATUS_CANNOT_CREATE_TEST";
        // The expected text stops at the colon, so the row does not depend on the parser's wording
        // of the error.
        QTest::newRow("not JSON") << "not_json" << "not_json" << invalid << "[BenchmarkPage]: Descriptor parse error: ";
        QTest::newRow("empty test id") << "empty_test_id" << "empty_test_id" << invalid
                                       << "[BenchmarkPage]: The descriptor names no test.";
        // Here raw_config is text and the descriptor itself parses, but the text holds an array.
        // In the next row raw_config is a number, which already fails the parse, hence the
        // different log line.
        QTest::newRow("raw_config text of an array")
            << "raw_config_array" << "raw_config_array" << invalid
            << "[BenchmarkPage]: The descriptor's raw_config is not a JSON object.";
        QTest::newRow("raw_config a number") << "raw_config_number" << "raw_config_number" << invalid
                                             << "[BenchmarkPage]: Descriptor parse error: ";
        QTest::newRow("no such factory") << "no_factory" << "no_factory" << cannot
                                         << "[BenchmarkPage]: Failed to create factory for test: no_factory";
        QTest::newRow("factory name that is no name")
            << "bad_factory_name" << "bad_factory_name" << cannot
            << "[BenchmarkPage]: Failed to create factory for test: bad_factory_name";
        QTest::newRow("factory makes no test") << "no_test" << "no_test" << cannot
                                               << "[BenchmarkPage]: Failed to create test: no_test";
        QTest::newRow("test of API version 2") << "version2" << "version2" << cannot
                                               << "[BenchmarkPage]: Failed to create test: version2";
        QTest::newRow("configure throws") << "throws" << "throws" << "STATUS_NATIVEEXCEPTION"
                                          << "[BenchmarkPage]: Failed to configure test: throws: configure threw";
        QTest::newRow("result and progress throw") << "result_throws" << "result_throws" << "STATUS_NATIVEEXCEPTION"
                                                   << "[BenchmarkPage]: TestResult read error: result threw";
        // The prefix is appended to the data folder, so the two parent steps climb out of it. The
        // rows after this one reach the outside by an absolute path and through links.
        QTest::newRow("data prefix leading up") << "escape_prefix" << "escape_prefix" << invalid
                                                << "[BenchmarkPage]: The data prefix leads outside the data folder: ../../outside";
        QTest::newRow("absolute data prefix") << "absolute_prefix" << "absolute_prefix" << invalid
                                              << "[BenchmarkPage]: The data prefix leads outside the data folder: /etc";
        QTest::newRow("data prefix through a link leading out")
            << "link_out_prefix" << "link_out_prefix" << invalid
            << "[BenchmarkPage]: The data prefix leads outside the data folder: linked_out/sub";
        // The system follows the link before it goes up: to the "x" beside the link's target.
        QTest::newRow("parent after a link leading out")
            << "link_up_prefix" << "link_up_prefix" << invalid
            << "[BenchmarkPage]: The data prefix leads outside the data folder: linked_up/../x";
        // The system follows links to the end, not one hop.
        QTest::newRow("link to a link leading out")
            << "link_chain_prefix" << "link_chain_prefix" << invalid
            << "[BenchmarkPage]: The data prefix leads outside the data folder: linked_twice";
        QTest::newRow("link to a sibling whose name begins with the data folder's")
            << "link_sibling_prefix" << "link_sibling_prefix" << invalid
            << "[BenchmarkPage]: The data prefix leads outside the data folder: linked_sibling";
        // The address space or the process limit is used up when the test's thread is made.
        QTest::newRow("the test's thread cannot be started")
            << "thread_not_started" << "thread_not_started" << "STATUS_THREAD_NOT_STARTED"
            << "[BenchmarkPage]: The thread of test 'thread_not_started' cannot be started.";
        // The descriptor names the plug-in of another test ("fixture"), whose result would name
        // no test of the session.
        QTest::newRow("the plug-in of another test")
            << "init_fails" << "init_fails" << "STATUS_TEST_NOT_VALID"
            << "[BenchmarkPage]: Test 'init_fails' gave the result of another test: fixture";
    }

    void unusableDescriptorsFailTheirTest()
    {
        QFETCH(QString, id);
        QFETCH(QString, storedId);
        QFETCH(QString, error);
        QFETCH(QString, logLine);
        const qint64 mark = runharness::logMark();
        Harness h;
        // Index 0 is a real choice, so the failed result must carry configuration 0 below.
        h.page->onDeviceIndexReceived(0);
        runharness::Session session;
        // A healthy test follows the unusable one, to show that the failure stays with its own
        // test and the run goes on.
        QVERIFY(runToSession(h, {id.toStdString(), "cl_fft"}, session));
        // The failed test is stored as well: two results and "configurations".
        QCOMPARE(session.files.size(), 3);
        const tfw::ResultItem item = storedItem(session, id.toStdString());
        QCOMPARE(QString::fromStdString(item.test_id), storedId);
        if (!error.isEmpty()) {
            QCOMPARE(item.status, tfw::FAILED);
            QCOMPARE(QString::fromStdString(item.error_string), error);
            // The chosen configuration goes with the result the run hands on; the stored text
            // leaves out a compute part without device data.
            QCOMPARE(h.finishedRuns.front().front().results.front().compute_result.configId, 0);
        }
        QCOMPARE(storedItem(session, "cl_fft").status, tfw::OK);
        if (!logLine.isEmpty())
            QVERIFY2(runharness::logSince(mark).contains(logLine), qPrintable(runharness::logSince(mark)));
        // No drawing surface may stay behind in the page, whichever step the first test failed at.
        QVERIFY(!h.page->findChild<GLWidget*>());
    }

    void testsThatEndWithoutAResult_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("reason"); // as stored
        QTest::addColumn<QString>("shown");  // on the Results row
        QTest::addColumn<bool>("endsFirst"); // the test's thread ended before the page looked
        const QString noDevice = "no device of the chosen configuration";
        // The stored reason is a status key followed by the parser's detail. The Results row shows
        // the same detail behind a readable sentence, so the two columns differ for this case.
        const QString unreadable = "STATUS_RESULT_UNREADABLE: JSON parser error at end of string";
        const QString unreadableShown = "The result of the test could not be read: JSON parser error at end of string";
        // Adds each case twice, once as it comes and once with the test's thread made to end
        // first, so the six calls below give twelve rows.
        const auto row = [](const char* name, const char* id, const QString& reason, const QString& shown) {
            QTest::newRow(name) << id << reason << shown << false;
            // The system ran the test's short thread to its end before the page went on: the
            // test was started, and ends as itself.
            QTest::newRow(qPrintable(QString(name) + ", its thread ended before the page looked"))
                << id << reason << shown << true;
        };
        row("init fails, with its reason", "cl_fails_empty", noDevice, noDevice);
        row("finishes", "cl_finishes_empty", "The test returned no result.", "The test returned no result.");
        row("finishes, result not JSON", "cl_finishes_unreadable", unreadable, unreadableShown);
        row("finishes, result without a test id", "cl_finishes_not_a_result",
            "STATUS_RESULT_UNREADABLE: Value of required field is null: 'results[].test_id'",
            "The result of the test could not be read: Value of required field is null: 'results[].test_id'");
        // Together with the next row this fixes which reason wins: a reason given by the failing
        // init is kept, and an unreadable result is reported only when init gave none.
        row("init fails with its reason, result not JSON", "cl_fails_unreadable", noDevice, noDevice);
        row("init fails without a reason, result not JSON", "cl_fails_silent_unreadable", unreadable, unreadableShown);
    }

    // A test that ended without an item still leaves its failure in the session and on the
    // Results tab.
    void testsThatEndWithoutAResult()
    {
        QFETCH(QString, id);
        QFETCH(QString, reason);
        QFETCH(QString, shown);
        QFETCH(bool, endsFirst);
        Harness h;
        QSignalSpy history(handler(), &QtUI::ResourceHandler::sendResultHistoryEntries);
        h.page->onDeviceIndexReceived(1);
        runharness::Session session;
        {
            // The optional limits the thread helper to this block, so it is gone again before the
            // results are read and widgets are made.
            std::optional<ThreadsEndFirst> first;
            if (endsFirst)
                first.emplace("Runner");
            QVERIFY(runToSession(h, {id.toStdString(), "cl_fft"}, session));
            // Shows that the helper really held for one thread; otherwise the row would pass
            // without having tested the order it is named after.
            if (endsFirst)
                QCOMPARE(ThreadsEndFirst::endedFirst(), 1);
        }
        const tfw::TestResult stored = readResult(session.read(id + ".json"));
        QCOMPARE(stored.results.size(), size_t(1));
        const tfw::ResultItem& item = stored.results.front();
        QCOMPARE(QString::fromStdString(item.test_id), id);
        QCOMPARE(item.status, tfw::FAILED);
        QCOMPARE(QString::fromStdString(item.error_string), reason);
        // The chosen device goes with the failed result even though the test itself supplied none.
        QCOMPARE(h.finishedRuns.front().front().results.front().compute_result.configId, 1);
        QCOMPARE(storedItem(session, "cl_fft").status, tfw::OK);

        // A list of the two tests of the run in one group, so the Results page has a row for each
        // when the history comes in.
        tfw::TestList list(2);
        list[0].test_id = id.toStdString();
        list[0].title = "No result";
        list[0].group = "Group_Fixtures";
        list[1] = list[0];
        list[1].test_id = "cl_fft";
        list[1].title = "FFT";
        QtUI::ResultsPage results;
        results.onTestListReceived(list);
        // The page is fed the entries the resource handler really sent, so what is checked is the
        // way from the stored file to the text on screen.
        QVERIFY(!history.isEmpty());
        results.onResultHistoryEntriesReceived(history.last()[0].value<std::vector<std::string>>());
        TestWidget* row = results.rowFor(id.toStdString());
        QVERIFY(row);
        QCOMPARE(row->onscreenMajorText(), QString("Failed"));
        QCOMPARE(row->findChild<QLabel*>("onscreenMinorLabel")->text(), shown);
        // The healthy test of the same session shows its measured value, so the failure does not
        // spread to the neighbouring row.
        QVERIFY(results.rowFor("cl_fft")->onscreenMajorText().endsWith(" frames"));
    }

    // A workload keeps the loaded 1 through its check and warm-up: the loading screen stays
    // until the measured steps begin, which the first drop of the progress marks.
    void loadingScreenStaysWhileTheLoadedProgressHolds()
    {
        Harness h;
        h.start({"hold_loaded"});
        QVERIFY(h.waitFor([] { return Fixtures::inHold() == 1; }));
        LoadingScreen* screen = h.loadingScreen();
        QVERIFY(screen);
        bool hiddenWhileHeld = false;
        // Counts the page's reads of the held progress rather than time. After five more reads the
        // page has seen the value 1 that often and kept its screen, however slow the machine is.
        const int reads = Fixtures::holdReads();
        QVERIFY(h.waitFor([&] {
            // Looked at on each turn of the wait and remembered, so a screen that was hidden for a
            // moment and came back is caught as well.
            hiddenWhileHeld = hiddenWhileHeld || screen->isHidden();
            return Fixtures::holdReads() >= reads + 5;
        }));
        QVERIFY(!hiddenWhileHeld);
        QVERIFY(screen->isVisible());
        // It says what the test does meanwhile, the bar busy.
        QCOMPARE(screen->statusKey(), QStringLiteral("TestPreparing"));
        QVERIFY(screen->findChild<QLabel*>("descriptionLabel")->text().contains(QtUI::translate("TestPreparing")));
        QCOMPARE(screen->findChild<QProgressBar*>("progressBar")->maximum(), 0);

        // From here the test leaves its hold and the progress can drop, which is what takes the
        // loading screen away.
        Fixtures::release(true);
        bool heldWhenHidden = false;
        QVERIFY(h.waitFor([&] {
            if (!h.loadingScreen() || !h.loadingScreen()->isHidden())
                return false;
            // Read at the moment the screen is first seen hidden. A test still holding then would
            // mean the screen went too early.
            heldWhenHidden = Fixtures::inHold() != 0;
            return true;
        }));
        QVERIFY(!heldWhenHidden);
        QVERIFY(h.waitFor([&h] { return !h.finishedRuns.empty(); }, 20000));
        QVERIFY(h.settle());
        const auto sessions = runharness::storedSessions();
        QCOMPARE(sessions.size(), size_t(1));
        QCOMPARE(storedItem(sessions.front(), "hold_loaded").status, tfw::OK);
    }

    // After its measured run a workload checks its output against the CPU reference: the
    // loading screen comes back over the surface and says so until the test ends, without
    // taking the focus (which would stop the run), and the result is stored as usual.
    void loadingScreenSaysTheResultsAreCheckedAfterTheRun()
    {
        // The second test shows that the run moves on normally after the check phase of the first.
        Harness h;
        h.start({"hold_checked", "cl_fft"});
        // For "hold_checked" the hold comes after the measured run, so by now the screen has been
        // hidden once and is expected back, which the next line waits for.
        QVERIFY(h.waitFor([] { return Fixtures::inHold() == 1; }));
        QVERIFY(h.waitFor([&h] { return h.loadingScreen() && h.loadingScreen()->isVisible(); }));
        LoadingScreen* screen = h.loadingScreen();
        QCOMPARE(screen->statusKey(), QStringLiteral("TestChecking"));
        QVERIFY(screen->findChild<QLabel*>("descriptionLabel")->text().contains(QtUI::translate("TestChecking")));
        QVERIFY(!screen->findChild<QLabel*>("loadingTextLabel")->isVisible());
        QCOMPARE(screen->findChild<QProgressBar*>("progressBar")->maximum(), 0);
        QVERIFY(h.page->isVisible());
        // The surface, a window of its own above the page, is out of the screen's way.
        GLWidget* surface = h.page->findChild<GLWidget*>();
        QVERIFY(surface);
        QVERIFY(!surface->isVisible());
        // The result is not handed on while the test is still checking its output.
        QVERIFY(h.finishedRuns.empty());

        Fixtures::release(true);
        QVERIFY(h.waitFor([&h] { return !h.finishedRuns.empty(); }, 20000));
        QVERIFY(h.settle());
        const auto sessions = runharness::storedSessions();
        QCOMPARE(sessions.size(), size_t(1));
        QCOMPARE(storedItem(sessions.front(), "hold_checked").status, tfw::OK);
        // Had the returning screen taken the focus, the run would have been stopped and neither
        // result stored.
        QCOMPARE(storedItem(sessions.front(), "cl_fft").status, tfw::OK);
    }

    void emptyIdInTheListFailsThatTestOnly()
    {
        Harness h;
        const qint64 mark = runharness::logMark();
        runharness::Session session;
        // The empty id comes first, so the run has to get past it to reach "cl_fft".
        QVERIFY(runToSession(h, {"", "cl_fft"}, session));
        // No descriptor is asked for under an empty id, while the finished run still has two
        // results, one for each entry of the list.
        QCOMPARE(h.queried, std::vector<std::string>{"cl_fft"});
        const tfw::TestResultList& results = h.finishedRuns.front();
        QCOMPARE(results.size(), size_t(2));
        QCOMPARE(results[0].results.front().status, tfw::FAILED);
        // An empty id names no file: only the other test's result and the configurations.
        QCOMPARE(session.files, (QStringList{"cl_fft.json", "configurations"}));
        QVERIFY(runharness::logSince(mark).contains("[BenchmarkPage]: Start - testId is empty."));
    }

    // A step of the page that throws (here: what another part of the client does with a
    // signal of the page, on its direct connection) fails the test it was about, with its
    // reason, and the run goes on: the tests measured before and after it are stored. A step
    // that threw after its test's result was taken leaves that result as it was.
    void aStepThatThrowsFailsItsTestAndTheRunGoesOn_data()
    {
        // One row for each signal whose receiver throws. When "validateResult" is sent the
        // victim's result has already been taken, so it stays OK; the other two come before the
        // test has run, so the test fails.
        QTest::addColumn<QString>("signal");
        QTest::addColumn<bool>("victimFails");
        QTest::newRow("its result handed on") << "validateResult" << false;
        QTest::newRow("its loading screen") << "benchmarkStarted" << true;
        QTest::newRow("its descriptor asked for") << "queryDescriptor" << true;
    }

    void aStepThatThrowsFailsItsTestAndTheRunGoesOn()
    {
        QFETCH(QString, signal);
        QFETCH(bool, victimFails);
        // The service validates a result at once: the next test is started from the end of
        // the one before, and each of the three signals comes within that step.
        const QString step = "the end of a test";
        Harness h;
        // The victim stands in the middle, so there is a test measured before it that must keep
        // its result and one after it that must still run.
        const std::vector<std::string> ids = {"cl_facedetect", "cl_fluid_64k", "cl_fft"};
        const std::string victim = ids[1];
        bool thrown = false;
        // Throws a single time, at the victim. The flag is set before the throw, because code
        // after it would not run, and without the flag a repeated signal for the same test would
        // fail again.
        const auto throwOnce = [&](bool atVictim) {
            if (atVictim && !thrown) {
                thrown = true;
                throw std::runtime_error("planted failure");
            }
        };
        // benchmarkStarted carries no test id, so the test is told by the front of the pending
        // list, which is the one the page is working on.
        const auto atVictim = [&h, &victim] { return h.page->pendingTestIds().front() == victim; };
        // Sender and receiver live in the same thread, so the slot runs inside the page's emit and
        // the exception goes up into the step that sent the signal.
        if (signal == "validateResult")
            connect(h.page, &BenchmarkPage::validateResult, &h,
                    [&](const std::string& id, const std::string&) { throwOnce(id == victim); });
        else if (signal == "benchmarkStarted")
            connect(h.page, &BenchmarkPage::benchmarkStarted, &h, [&] { throwOnce(atVictim()); });
        else
            connect(h.page, &BenchmarkPage::queryDescriptor, &h,
                    [&](const std::string& id) { throwOnce(id == victim); });
        const qint64 mark = runharness::logMark();
        h.start(ids);
        // A run that neither fails the test nor moves past it stays on its screen for ever.
        QVERIFY(h.waitFor([&h] { return !h.finishedRuns.empty(); }, 30000));
        QVERIFY(h.settle());
        // Without this, a signal that was never sent for the victim would let the "validateResult"
        // row pass with nothing thrown.
        QVERIFY(thrown);
        QCOMPARE(h.finishedRuns.size(), size_t(1));
        const tfw::TestResultList& results = h.finishedRuns.front();
        QCOMPARE(results.size(), ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            const tfw::ResultItem& item = results[i].results.front();
            QCOMPARE(item.test_id, ids[i]);
            QCOMPARE(item.status, ids[i] == victim && victimFails ? tfw::FAILED : tfw::OK);
        }
        if (victimFails) {
            const QString reason = QString::fromStdString(results[1].results.front().error_string);
            // The stored reason is built from the status key, the step and the text of the
            // exception, here "STATUS_STEP_FAILED: the end of a test could not be taken: planted
            // failure". The translated form has to keep the step.
            QCOMPARE(reason, "STATUS_STEP_FAILED: " + step + " could not be taken: planted failure");
            QVERIFY(QtUI::translateStored(reason).contains("could not go on with this test: " + step));
        }
        QVERIFY(runharness::logSince(mark).contains(step + " could not be taken: planted failure; the test fails"));
        QVERIFY(!h.page->isVisible());

        const auto sessions = runharness::storedSessions();
        QCOMPARE(sessions.size(), size_t(1));
        // The same four files in both outcomes: a failed victim is stored like a measured one.
        QCOMPARE(sessions.front().files,
                 (QStringList{"cl_facedetect.json", "cl_fft.json", "cl_fluid_64k.json", "configurations"}));
        QCOMPARE(storedItem(sessions.front(), victim).status, victimFails ? tfw::FAILED : tfw::OK);
        QCOMPARE(storedItem(sessions.front(), "cl_fft").status, tfw::OK);
    }

    void descriptorCompletion_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("device");
        QTest::addColumn<QSize>("customRes");
        QTest::addColumn<QString>("readFolder");
        QTest::addColumn<int>("configIndex");
        QTest::addColumn<QString>("rawConfig"); // compact JSON of the completed raw_config, or its text
        const QString frames = R"({"frames":20})";
        // With no prefix of its own in the descriptor, the folder is the part of the id before the
        // first underscore: "cl_fft" reads from "cl". The next row has no underscore, so "gl43" is
        // used whole.
        QTest::newRow("prefix from the id") << "cl_fft" << 1 << QSize(0, 0) << "cl" << 1 << frames;
        QTest::newRow("id without an underscore") << "gl43" << 0 << QSize(0, 0) << "gl43" << 0 << frames;
        QTest::newRow("own data prefix") << "own_prefix" << 0 << QSize(0, 0) << "fft_data/v2" << 0 << frames;
        // The test reads where the system takes the prefix, named without links or parents.
        QTest::newRow("data prefix through a link inside") << "link_in_prefix" << 0 << QSize(0, 0) << "cl" << 0
                                                           << frames;
        QTest::newRow("parent after a link inside")
            << "link_deep_prefix" << 0 << QSize(0, 0) << "cl/x" << 0 << frames;
        // With -1 the index from the descriptor, 5, is left as it is. In the next row device 0
        // replaces it, so 0 must not be taken for "none".
        QTest::newRow("no device chosen") << "raw_empty" << -1 << QSize(0, 0) << "raw" << 5 << "";
        QTest::newRow("the first device over the descriptor's own index")
            << "raw_empty" << 0 << QSize(0, 0) << "raw" << 0 << "";
        // A full custom size adds three members to raw_config. The expected text has its keys in
        // alphabetical order, as QJsonObject writes them.
        QTest::newRow("custom resolution")
            << "cl_fft" << 1 << QSize(1920, 1080) << "cl" << 1
            << R"({"frames":20,"offscreen_height":1080,"offscreen_width":1920,"virtual_resolution":true})";
        // Width and height count only together: 1920 by 0 leaves raw_config unchanged.
        QTest::newRow("custom width without height") << "cl_fft" << 1 << QSize(1920, 0) << "cl" << 1 << frames;
        QTest::newRow("custom resolution, no raw config") << "raw_empty" << 1 << QSize(1920, 1080) << "raw" << 1 << "";
    }

    void descriptorCompletion()
    {
        QFETCH(QString, id);
        QFETCH(int, device);
        QFETCH(QSize, customRes);
        QFETCH(QString, readFolder);
        QFETCH(int, configIndex);
        QFETCH(QString, rawConfig);
        const qint64 mark = runharness::logMark();
        Harness h;
        // Both choices are made before the start, since the descriptor is completed from them
        // during the run.
        h.page->onDeviceIndexReceived(device);
        h.page->onCustomResReceived(customRes.width(), customRes.height());
        runharness::Session session;
        QVERIFY(runToSession(h, {id.toStdString()}, session));

        // The descriptor as the fixture test received it, so the check covers what a plug-in sees
        // and not an intermediate state of the page.
        tfw::Descriptor seen;
        std::string error;
        QVERIFY2(tfw::fromJsonString(Fixtures::lastDescriptor(), seen, &error), error.c_str());
        // The folder is an absolute path with a closing slash, so a test can append a file name
        // directly.
        QCOMPARE(QString::fromStdString(seen.env.read_path), handler()->dataPath() + "/" + readFolder + "/");
        QCOMPARE(QString::fromStdString(seen.env.write_path), handler()->outputPath());
        QCOMPARE(seen.env.compute.config_index, configIndex);
        QCOMPARE(storedItem(session, id.toStdString()).compute_result.configId, configIndex);
        // The surface fills the page, which covers the full-screen window.
        const qreal ratio = h.window.devicePixelRatioF();
        // Sizes in the descriptor are device pixels: a window 1280 wide at a ratio of 2 gives
        // 2560.
        QCOMPARE(seen.env.width, qRound(h.window.width() * ratio));
        QCOMPARE(seen.env.height, qRound(h.window.height() * ratio));
        // An empty raw_config is compared as the text it is, because running it through the JSON
        // reader would turn it into "{}". An object is written out compactly first, so spacing and
        // key order do not matter.
        if (rawConfig.isEmpty() || !rawConfig.startsWith('{'))
            QCOMPARE(QString::fromStdString(seen.raw_config), rawConfig);
        else
            QCOMPARE(QJsonDocument(jsonObject(seen.raw_config)).toJson(QJsonDocument::Compact), rawConfig.toUtf8());
        const QString log = runharness::logSince(mark);
        QVERIFY(log.contains("ReadPath: "));
        // The message belongs to one case: a complete custom size that has to be added to a
        // raw_config with no text to parse. In the other rows it must be absent.
        QCOMPARE(log.contains("[BenchmarkPage]: Failed to parse json string: "),
                 customRes.width() > 0 && customRes.height() > 0 && rawConfig.isEmpty());
    }

    void aTestWhoseReleaseBlocksIsLeftBehind_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("blocks"); // its destructor waits until released
        QTest::newRow("init fails, its release blocks in the driver") << "cl_fails_blocked" << "CL_OUT_OF_HOST_MEMORY" << true;
        // The counterpart: the same kind of failure with a release that returns, so nothing may be
        // left alive after the run.
        QTest::newRow("init fails, its release returns") << "cl_fails_empty" << "no device of the chosen configuration" << false;
    }

    // After a driver call failed inside a test (out of memory in its init), the release of the
    // test's device handles may block in the driver for good. The page waits for it as long as
    // for a cancel, and the run goes on to the next test and ends; the test goes once its
    // release returns.
    void aTestWhoseReleaseBlocksIsLeftBehind()
    {
        QFETCH(QString, id);
        QFETCH(QString, reason);
        QFETCH(bool, blocks);
        Fixtures::release(false);
        // Runs however the function is left, also at a failed check, so a blocked destructor is
        // not kept waiting.
        const auto releaseAtEnd = qScopeGuard([] { Fixtures::release(true); });
        Harness h;
        h.start({id.toStdString(), "cl_fft"});
        // The fixtures are still unreleased here, so the run reaches its end while the destructor
        // of the first test is blocked.
        QVERIFY(h.waitFor([&h] { return !h.finishedRuns.empty(); }, 20000));
        QVERIFY(h.waitFor([&h] { return !h.page->isRunning(); }));
        const auto sessions = runharness::storedSessions();
        QCOMPARE(sessions.size(), size_t(1));
        const runharness::Session& session = sessions.front();
        const tfw::ResultItem failed = storedItem(session, id.toStdString());
        QCOMPARE(failed.status, tfw::FAILED);
        QCOMPARE(QString::fromStdString(failed.error_string), reason);
        QCOMPARE(storedItem(session, "cl_fft").status, tfw::OK);
        // In the blocking row the one test is both in its destructor and still alive, because it
        // is counted until the destructor is through. The second test, "cl_fft", adds nothing, so
        // it was deleted normally.
        QCOMPARE(Fixtures::inRelease(), blocks ? 1 : 0);
        QCOMPARE(Fixtures::alive(), blocks ? 1 : 0);
        Fixtures::release(true);
        // The test left behind ends once its release returns; nothing else is needed from the
        // page.
        QTRY_COMPARE_WITH_TIMEOUT(Fixtures::alive(), 0, 5000);
        QCOMPARE(Fixtures::inRelease(), 0);
        QVERIFY(h.settle());
    }

    void testThatIgnoresCancel_data()
    {
        QTest::addColumn<int>("ending"); // 0 skip, 1 stop, 2 the page deleted
        QTest::addColumn<std::string>("test");
        QTest::newRow("skipped") << 0 << std::string("ignore_cancel");
        QTest::newRow("stopped") << 1 << std::string("ignore_cancel");
        QTest::newRow("page deleted") << 2 << std::string("ignore_cancel");
        QTest::newRow("page deleted, test that stops") << 2 << std::string("measure");
    }

    void testThatIgnoresCancel()
    {
        QFETCH(int, ending);
        QFETCH(std::string, test);
        // True for the test that goes on running after a cancel. The row with "measure" is the
        // comparison: it stops when told to, so no test may be left there.
        const bool deaf = test == "ignore_cancel";
        Harness h;
        h.start({test, "cl_fft"});
        QVERIFY(h.waitFor([&h] { return Fixtures::inRun() == 1 && h.loadingScreen() && h.loadingScreen()->isHidden(); }));
        if (ending == 0)
            QTest::keyClick(h.page, Qt::Key_Space);
        else if (ending == 1)
            QTest::keyClick(h.page, Qt::Key_Escape);
        else
            delete h.page;
        // The client goes on: the test is given up, not waited for; its thread is not touched.
        QCOMPARE(Fixtures::alive(), deaf ? 1 : 0);
        if (ending == 0) {
            QVERIFY(h.waitFor([&h] { return !h.finishedRuns.empty(); }, 20000));
            const auto sessions = runharness::storedSessions();
            QCOMPARE(sessions.size(), size_t(1));
            const tfw::ResultItem item = storedItem(sessions.front(), test);
            // Failed, not cancelled as for a skipped test that obeys: this one gave no result of
            // its own, so the page supplies the reason.
            QCOMPARE(item.status, tfw::FAILED);
            QCOMPARE(item.error_string, std::string("The test did not stop when it was cancelled."));
            QCOMPARE(storedItem(sessions.front(), "cl_fft").status, tfw::OK);
        } else if (ending == 1) {
            QVERIFY(!h.page->isRunning());
            QVERIFY(runharness::storedSessions().empty());
        }
        // The deaf test is still in its run, even after the next test has been measured in the
        // skip row, which shows its thread was neither ended nor waited for.
        QCOMPARE(Fixtures::inRun(), deaf ? 1 : 0);
        // Once the test ends by itself, it and its thread are deleted.
        Fixtures::release(true);
        QTRY_COMPARE_WITH_TIMEOUT(Fixtures::alive(), 0, 5000);
        if (h.page)
            QVERIFY(h.settle());
    }

    // Rows for a run stopped in one state and followed at once by another. Where the next run
    // begins with the same id, a late answer cannot be told from a current one by its id alone.
    void lateAnswersOfAStoppedRunAreIgnored_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<std::string>("first");
        QTest::addColumn<std::vector<std::string>>("next");
        QTest::newRow("loading, the same test next") << State::Loading << std::string("cl_fft")
                                                     << std::vector<std::string>{"cl_fft", "cl_facedetect"};
        QTest::newRow("loading, another test next")
            << State::Loading << std::string("measure") << std::vector<std::string>{"cl_facedetect"};
        QTest::newRow("measuring") << State::Measuring << std::string("measure") << std::vector<std::string>{"cl_fft"};
        QTest::newRow("awaiting validation, the same test next")
            << State::AwaitingValidation << std::string("cl_facedetect") << std::vector<std::string>{"cl_facedetect"};
    }

    void lateAnswersOfAStoppedRunAreIgnored()
    {
        QFETCH(State, state);
        QFETCH(std::string, first);
        QFETCH(std::vector<std::string>, next);
        const qint64 mark = runharness::logMark();
        Harness h;
        // Set before the start, so the answer for the first run is kept back and can be delivered
        // into the second.
        h.holdValidations = state == State::AwaitingValidation;
        h.start({first});
        if (state == State::Measuring)
            QVERIFY(h.waitFor([&h] { return Fixtures::inRun() == 1 && h.loadingScreen() && h.loadingScreen()->isHidden(); }));
        if (state == State::AwaitingValidation)
            QVERIFY(h.waitFor([&h] { return h.heldValidations() == 1; }));
        QTest::keyClick(h.page, Qt::Key_Escape);
        // Forgets what the stopped run asked for, so the comparison near the end covers the next
        // run alone.
        h.validated.clear();
        // Lifted before the next run starts, so its own validations are answered straight away and
        // just the old one is still waiting.
        h.holdValidations = false;
        // The next run starts at once, before the stopped run's answers are in.
        h.start(next);
        // Now the stopped run's answer arrives in the middle of the new run. Taken for a current
        // one, it would end a test early or stop the run as a wrong answer.
        h.releaseValidations();
        QVERIFY(h.waitFor([&h] { return !h.finishedRuns.empty(); }, 20000));
        QVERIFY(h.settle());
        const auto sessions = runharness::storedSessions();
        QCOMPARE(sessions.size(), size_t(1));
        QStringList files;
        for (const std::string& id : next)
            files << QString::fromStdString(id) + ".json";
        files << "configurations";
        // The stored file names are in alphabetical order, while the ids are in running order.
        files.sort();
        QCOMPARE(sessions.front().files, files);
        QCOMPARE(h.validated, next);
        QCOMPARE(h.finishedRuns.front().size(), next.size());
        const QString log = runharness::logSince(mark);
        QVERIFY(!log.contains("Wrong descriptor received."));
        QVERIFY(!log.contains("Wrong validated result received."));
        // The log covers both runs. The first id of the next run is started twice only if the
        // stopped run had the same id and got past loading, as in the validation row: once before
        // the stop and once after. In the other three rows it is 1.
        QCOMPARE(log.count(QString::fromStdString("Test '" + next.front() + "' started.")),
                 first == next.front() && state != State::Loading ? 2 : 1);
    }

    // A connection loss belongs to the run it happened in: it ends that run, has no effect on the
    // next, and does nothing between runs.
    void connectionLossMarkEndsWithItsRun()
    {
        Harness h;
        h.start({"cl_fft"});
        h.page->onConnectionLost();
        QVERIFY(!h.page->isRunning());
        QVERIFY(h.settle());
        // The next run is not stopped by the loss of the run before.
        runharness::Session session;
        // runToSession() accepts exactly one session, so this also shows that the run ended by the
        // loss stored none.
        QVERIFY(runToSession(h, {"cl_fft"}, session));
        QCOMPARE(session.files, (QStringList{"cl_fft.json", "configurations"}));
        // Between runs a loss leaves the page alone.
        const int closed = h.closed;
        // Counted before the loss and compared after it, because the two runs have already added
        // their own closes and enables.
        const size_t enables = h.enableValues.size();
        h.page->onConnectionLost();
        QCOMPARE(h.closed, closed);
        QCOMPARE(h.enableValues.size(), enables);
    }
};

// As this makes a main() of its own, the whole runs are a separate program with their own
// process-wide setup, plug-ins and page delays.
QTEST_MAIN(TestBenchmarkRun)
#include "tst_benchmarkrun.moc"

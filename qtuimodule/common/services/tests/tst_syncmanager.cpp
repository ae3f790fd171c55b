/*
 * Drives the shared SyncManager through whole synchronisations against fixture servers and checks
 * its signals, its state and the files it leaves on disk. A typical case publishes a manifest and
 * a gzip stream, calls init, then check, then startSync, and waits on signal spies for each
 * answer. The manager, the target directory and the main server outlive a single case, so a case
 * has to let its worker finish before the next one starts. Faults set on a server hold back or
 * spoil one path, which lets a case act while a worker is in the middle of a download.
 */
#include "syncmanager.h"

#include "fixtureserver.h"
#include "resourcehandler.h"
#include "threadcreationfails.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <string>
#include <vector>

using fixture::Fault;
using QtUI::SyncManager;

// Lets a std::string travel in a QVariant, which the manifest column of refusedManifestsSayWhy
// needs for its rows and its QFETCH.
Q_DECLARE_METATYPE(std::string)

namespace {

struct Entry
{
    // Relative to the target directory. It goes into the manifest without JSON escaping, so it
    // must hold no quote or backslash.
    std::string path;
    // The plain bytes: md5 and size are taken from them, zsize from their gzip form.
    std::string content;
};

// The same length and seed give the same text each time, so expected contents can be rebuilt
// instead of stored.
std::string pattern(std::size_t n, char seed)
{
    // Little enough redundancy that half the stream is still most of a file's bytes.
    std::string s(n, '\0');
    unsigned x = unsigned(seed) * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 19 choose one of sixteen letters, a to p, because the lowest bits of such a
        // generator repeat after a few steps and would compress away. Sixteen letters carry four
        // bits a byte, so 300000 bytes shrink to about 150000 at best.
        c = char('a' + (x >> 16) % 16);
    }
    return s;
}

// A manifest (with the given last_update, none when empty) and the stream of gzip members.
void publish(fixture::Server& server, const std::string& dir, const std::vector<Entry>& entries,
             const std::string& lastUpdate)
{
    // Members are joined in list order and the manifest gives no offsets: a member starts at the
    // sum of the zsize values before it. dir needs its closing slash, since file names are
    // appended directly.
    std::string stream, list;
    for (const auto& e : entries) {
        const std::string z = fixture::gzip(e.content);
        stream += z;
        if (!list.empty())
            list += ",";
        list += "{\"path\": \"" + e.path + "\", \"md5\": \"" + fixture::md5(e.content) +
                "\", \"size\": " + std::to_string(e.content.size()) +
                ", \"zsize\": " + std::to_string(z.size()) + "}";
    }
    // An empty version drops the whole field rather than writing an empty value;
    // upToDateWithoutVersions depends on that.
    const std::string version = lastUpdate.empty() ? "" : "\"last_update\": \"" + lastUpdate + "\", ";
    server.put(dir + "data.bin", stream);
    server.put(dir + "manifest.json", "{\"version\": 4, " + version +
                                          "\"stream\": \"data.bin\", \"files\": {\"required\": [" +
                                          list + "]}}");
}

QString fileText(const QString& path)
{
    QFile f(path);
    // A missing file reads as empty text, so comparing it with non-empty expected content fails as
    // it should.
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and some of them build on what
// earlier ones left in the target directory.
class TestSyncManager : public QObject
{
    Q_OBJECT

    fixture::Server server;
    QTemporaryDir tmp;
    const std::vector<Entry> entries = {{"config/test_list.json", "[{\"test_id\": \"cl_a\"}]"},
                                        {"data/big.bin", pattern(300000, 1)},
                                        {"compare/c.sqlite", pattern(5000, 2)}};
    QString target() const { return tmp.path() + "/synchronized"; }
    QString url(const std::string& path) const { return QString::fromStdString(server.url(path)); }

    // init on one address and wait for its answer; true when initialised.
    bool initialise(const QString& address)
    {
        SyncManager* m = SyncManager::instance();
        // Both spies are attached before init so that a quick answer cannot slip past them.
        QSignalSpy ok(m, &SyncManager::syncInitialized);
        QSignalSpy failed(m, &SyncManager::syncInitFailed);
        m->init(address, target());
        // On failure the macro leaves its function with a bare return, which a function returning
        // bool cannot contain; the lambda takes that return. The test is then already marked as
        // failed, and the count below gives false.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(ok.count() + failed.count() == 1, 10000); }();
        return ok.count() == 1;
    }

    qint64 checked()
    {
        QSignalSpy spy(SyncManager::instance(), &SyncManager::checkFinished);
        SyncManager::instance()->check();
        // The wait needs the answer to come through the event loop, after check() has returned. A
        // refused check or a timeout gives -2, which fails the callers' tests for > 0 and >= 0
        // alike.
        if (!spy.wait(10000))
            return -2;
        return spy.at(0).at(0).toLongLong();
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("NorvaneLtd");
        QCoreApplication::setApplicationName("Corventa");
        // An invalid temporary directory has an empty path, and target() would then point to
        // /synchronized at the root of the file system.
        QVERIFY(tmp.isValid());
        publish(server, "/a/", entries, "v1");
    }

    // Runs before each case and each data row, so a version stored by an earlier sync cannot make
    // a later one look up to date. It is Qt Test's hook, not SyncManager::init.
    void init() { QtUI::ResourceHandler::instance()->setLastSynced(QString()); }

    void normalisesAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("targetUrl");
        QTest::newRow("bare address") << "127.0.0.1:9/m.json" << "/out/synchronized"
                                      << "http://127.0.0.1:9/m.json" << "file:///out/synchronized/";
        // A closing slash already present is not doubled.
        QTest::newRow("http kept") << "http://127.0.0.1:9/m.json" << "/out/synchronized/"
                                   << "http://127.0.0.1:9/m.json" << "file:///out/synchronized/";
        QTest::newRow("https kept") << "https://127.0.0.1:9/m.json" << "file:///out/s/"
                                    << "https://127.0.0.1:9/m.json" << "file:///out/s/";
        QTest::newRow("other scheme") << "ftp://127.0.0.1/m.json" << "C:/out/synchronized"
                                      << "http://ftp://127.0.0.1/m.json" << "file://C:/out/synchronized/";
    }

    void normalisesAddresses()
    {
        QFETCH(QString, url);
        QFETCH(QString, dir);
        QFETCH(QString, source);
        QFETCH(QString, targetUrl);
        SyncManager* m = SyncManager::instance();
        QSignalSpy failed(m, &SyncManager::syncInitFailed);
        m->init(url, dir);
        // Both addresses are read before any answer has come, so init must set them before it
        // returns.
        QCOMPARE(m->sourceUrl(), source);
        QCOMPARE(m->targetUrl(), targetUrl);
        // Waiting also lets this worker end; one still in flight would make the next row's init be
        // refused.
        QVERIFY(failed.wait(10000));  // nothing listens there
    }

    void synchronisesWithProgress()
    {
        SyncManager* m = SyncManager::instance();
        // Only the stream is held back, so the manifest still arrives and init and check can
        // finish.
        server.setFault("/a/data.bin", Fault::Stall);
        QVERIFY(initialise(url("/a/manifest.json")));
        QVERIFY(!m->isUpToDate());
        qint64 bytes = 0;
        for (const auto& e : entries)
            bytes += qint64(fixture::gzip(e.content).size());
        // A check reports the compressed bytes still to be fetched, here all three members because
        // the target is empty.
        QCOMPARE(checked(), bytes);

        QSignalSpy progress(m, &SyncManager::sendProgress);
        QSignalSpy done(m, &SyncManager::syncFinished);
        QSignalSpy error(m, &SyncManager::syncError);
        m->startSync();
        QVERIFY(m->isSyncRunning());
        // The server holds back half of the stream: progress shows the part that arrived.
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(2).toLongLong() > 0, 10000);
        const auto first = progress.last();
        QVERIFY(first.at(0).toDouble() > 0 && first.at(0).toDouble() < 1);
        // The total in the progress signal counts plain bytes, unlike the check: 21 + 300000 +
        // 5000 = 305021.
        QCOMPARE(first.at(1).toLongLong(), qint64(5000 + 300000 + entries[0].content.size()));
        server.releaseStalls();
        QVERIFY(done.wait(10000));
        QCOMPARE(error.count(), 0);
        QVERIFY(!m->isSyncRunning());
        for (const auto& e : entries)
            QCOMPARE(fileText(target() + "/" + QString::fromStdString(e.path)),
                     QString::fromStdString(e.content));
        QCOMPARE(QtUI::ResourceHandler::instance()->lastSynced(), QString("v1"));
        QVERIFY(m->isUpToDate());
        const int ticks = progress.count();
        // Long enough for a progress timer left running to show itself.
        QTest::qWait(450);
        QCOMPARE(progress.count(), ticks);  // no progress after the end
        QCOMPARE(checked(), qint64(0));
        // The later cases use /a/ again and need it served whole.
        server.setFault("/a/data.bin", Fault::None);
    }

    void triesTheNextAddress()
    {
        server.put("/broken/manifest.json", "<html>not here</html>");
        SyncManager* m = SyncManager::instance();
        QSignalSpy ok(m, &SyncManager::syncInitialized);
        QSignalSpy failed(m, &SyncManager::syncInitFailed);
        QStringList addresses = {url("/broken/manifest.json"), url("/a/manifest.json")};
        // As the start-up sequence does: the next address from the failure handler.
        auto next = connect(m, &SyncManager::syncInitFailed, this, [&] {
            // init is called from inside the failure signal, so the manager must already accept a
            // new worker when it emits it. The guard matters because takeFirst on an empty list is
            // not allowed.
            if (!addresses.isEmpty())
                m->init(addresses.takeFirst(), target());
        });
        m->init(addresses.takeFirst(), target());
        QVERIFY(ok.wait(10000));
        // Leaves time for a surplus answer, which the two counts below would then reveal.
        QTest::qWait(300);
        // The handler refers to locals of this slot, and later cases make init fail on purpose.
        disconnect(next);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(ok.count(), 1);
        QCOMPARE(m->sourceUrl(), url("/a/manifest.json"));
    }

    // A second worker while one is in flight would free or read the synchroniser under it.
    void aWorkerInFlightRefusesAnother_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("second");
        QTest::newRow("init while init connects") << "init" << "init";
        QTest::newRow("check while init connects") << "init" << "check";
        QTest::newRow("init while a sync downloads") << "sync" << "init";
    }

    void aWorkerInFlightRefusesAnother()
    {
        QFETCH(QString, running);
        QFETCH(QString, second);
        // A server of its own keeps the stall away from the paths the other cases share.
        fixture::Server held;
        publish(held, "/h/", {{"held.bin", pattern(300000, 6)}}, "v5");
        SyncManager* m = SyncManager::instance();
        QSignalSpy ok(m, &SyncManager::syncInitialized);
        QSignalSpy failed(m, &SyncManager::syncInitFailed);
        QSignalSpy done(m, &SyncManager::syncFinished);
        QSignalSpy error(m, &SyncManager::syncError);
        const QString address = QString::fromStdString(held.url("/h/manifest.json"));
        // The request to hold is the one the first worker is reading: the manifest for init, the
        // stream for a sync.
        const std::string heldPath = running == "init" ? "/h/manifest.json" : "/h/data.bin";
        if (running == "init") {
            held.setFault(heldPath, Fault::Stall);
            QVERIFY(m->init(address, target()));
        } else {
            QVERIFY(initialise(address));
            QVERIFY(checked() > 0);
            held.setFault(heldPath, Fault::Stall);
            QVERIFY(m->startSync());
        }
        // The server holds the answer back half way: the worker is reading it.
        QTRY_VERIFY_WITH_TIMEOUT(!held.ranges(heldPath).empty(), 10000);
        // In the sync row this spy has already recorded the initialisation. Cleared, it counts one
        // answer for a held init and none for a sync.
        ok.clear();
        const bool started = second == "init" ? m->init(url("/a/manifest.json"), target()) : m->check();
        QVERIFY(!started);
        // A refused init must not touch the address the running worker belongs to.
        QCOMPARE(m->sourceUrl(), address);
        held.releaseStalls();
        if (running == "init")
            QVERIFY(ok.wait(10000));
        else
            QVERIFY(done.wait(10000));
        QTest::qWait(300);  // a second worker's answer would arrive by now
        QCOMPARE(ok.count(), running == "init" ? 1 : 0);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(error.count(), 0);
        // The manifest of /a/ says v1, so v5 shows that the refused call left no trace in the
        // status.
        QCOMPARE(m->status().lastUpdate, std::string("v5"));
        // Once the answer is in, the next worker starts.
        QVERIFY(m->check());
        QSignalSpy checkedSpy(m, &SyncManager::checkFinished);
        QVERIFY(checkedSpy.wait(10000));
    }

    void workersWhoseThreadCannotBeMadeFail_data()
    {
        QTest::addColumn<QString>("worker");
        QTest::newRow("init") << "init";
        QTest::newRow("check") << "check";
        QTest::newRow("sync") << "sync";
    }

    // The address space or the process limit is used up when a worker starts: its failure is
    // answered as the worker's own would be, and the next worker starts.
    void workersWhoseThreadCannotBeMadeFail()
    {
        QFETCH(QString, worker);
        SyncManager* m = SyncManager::instance();
        if (worker != "init") {
            // check and startSync need an initialised manager, and a sync a finished check, all
            // done while threads can still be made.
            QVERIFY(initialise(url("/a/manifest.json")));
            if (worker == "sync")
                QVERIFY(checked() >= 0);
        }
        QSignalSpy failed(m, &SyncManager::syncInitFailed);
        QSignalSpy error(m, &SyncManager::syncError);
        bool started = true;
        {
            // The scope ends right after the one call, so that the workers started further down
            // get their threads again.
            ThreadCreationFails noThreads;
            QVERIFY(noThreads.isActive());
            started = worker == "init" ? m->init(url("/a/manifest.json"), target())
                      : worker == "check" ? m->check()
                                          : m->startSync();
        }
        QVERIFY(!started);
        const QString reason = "the system could not create its thread";
        if (worker == "init") {
            // The call has already returned false, yet the failure signal still follows through
            // the event loop, so callers can rely on the signal alone.
            QVERIFY(failed.wait(5000));
            QCOMPARE(m->initError(), reason);
        } else {
            QVERIFY(error.wait(5000));
            QCOMPARE(error.at(0).at(0).toString(), reason);
        }
        QVERIFY(!m->isSyncRunning());
        QVERIFY(initialise(url("/a/manifest.json")));
        QVERIFY(checked() >= 0);
    }

    void refusedManifestsSayWhy_data()
    {
        QTest::addColumn<std::string>("manifest");
        QTest::addColumn<QString>("reason");
        // Ends right after "size": so that each row adds its own value and the closing brackets.
        const std::string files = R"("files": {"required": [{"path": "a", "size": )";
        QTest::newRow("version") << std::string(R"({"version": 5, "files": {"required": []}})") << "Version mismatch.";
        QTest::newRow("not JSON") << std::string("<html>not here</html>") << "Failed to parse response (JSON error)";
        // The bound is 2 to the power of 53, up to which a double holds every whole number
        // exactly.
        QTest::newRow("size 9e18") << R"({"version": 4, )" + files + "9e18}]}}"
                                   << R"(Schema error. "size" of "a" is 9e+18, above the bound of 9007199254740992 bytes.)";
        QTest::newRow("size as a string") << R"({"version": 4, )" + files + R"("12"}]}})"
                                          << R"(Schema error. "size" of "a" is not a number.)";
        // The source file of a failed precondition is not the user's business.
        QTest::newRow("negative size") << R"({"version": 4, )" + files + "-1}]}}"
                                       << "Required condition not met: size >= 0";
        QTest::newRow("other compression") << R"({"version": 4, "compression": "zip", )" + files + "1}]}}"
                                           << R"(Required condition not met: compression == "gzip")";
    }

    void refusedManifestsSayWhy()
    {
        QFETCH(std::string, manifest);
        QFETCH(QString, reason);
        server.put("/refused/manifest.json", manifest);
        QVERIFY(!initialise(url("/refused/manifest.json")));
        QCOMPARE(SyncManager::instance()->initError(), reason);
    }

    void httpsCertificatesAreChecked()
    {
        const QString key = tmp.path() + "/key.pem", cert = tmp.path() + "/cert.pem";
        const QString cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout " +
                            key + " -out " + cert + " >/dev/null 2>&1";
        // Needs the openssl tool on the path. The key is written without a passphrase, so nothing
        // prompts for one.
        QCOMPARE(std::system(cmd.toLocal8Bit().constData()), 0);
        fixture::Server tls(key.toStdString(), cert.toStdString());
        // The manifest itself is in order, which leaves the certificate as the reason for init to
        // fail.
        publish(tls, "/t/", entries, "v9");
        const QString address = QString::fromStdString(tls.url("/t/manifest.json"));
        // A self-signed server is not in the bundle the client trusts.
        QVERIFY(!initialise(address));
        // The address keeps its https scheme after the refusal; there is no fall back to plain
        // http.
        QCOMPARE(SyncManager::instance()->sourceUrl(), address);
        QCOMPARE(SyncManager::instance()->status().code, -1);
    }

    void failedSyncKeepsVersion()
    {
        QtUI::ResourceHandler::instance()->setLastSynced("old");
        publish(server, "/bad/", {{"x.bin", pattern(20000, 3)}}, "v2");
        // The manifest stays correct, so init and check pass and the damage shows only when the
        // downloaded content is compared with its md5.
        server.setFault("/bad/data.bin", Fault::WrongBytes);
        SyncManager* m = SyncManager::instance();
        QVERIFY(initialise(url("/bad/manifest.json")));
        QVERIFY(checked() > 0);
        QSignalSpy error(m, &SyncManager::syncError);
        QSignalSpy done(m, &SyncManager::syncFinished);
        m->startSync();
        QVERIFY(error.wait(10000));
        QVERIFY(error.at(0).at(0).toString().contains("checksum error"));
        QCOMPARE(done.count(), 0);
        QCOMPARE(QtUI::ResourceHandler::instance()->lastSynced(), QString("old"));
    }

    void upToDateWithoutVersions()
    {
        publish(server, "/nv/", {{"n.txt", "n"}}, "");
        QVERIFY(initialise(url("/nv/manifest.json")));
        // Neither side has a version, and equal versions are enough: n.txt was never downloaded,
        // so files are not looked at here.
        QVERIFY(SyncManager::instance()->isUpToDate());
    }

    void cancelStopsTheDownload()
    {
        publish(server, "/c/", {{"big.bin", pattern(400000, 4)}}, "v3");
        server.setFault("/c/data.bin", Fault::Stall);
        // Lets the case run alone, when no earlier sync has created the directory.
        QDir().mkpath(target());
        // A file the manifest does not list, to show that a cancelled sync removes nothing.
        // endingDuringASyncCancelsIt looks for it too.
        QFile stale(target() + "/stale.txt");
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        SyncManager* m = SyncManager::instance();
        QVERIFY(initialise(url("/c/manifest.json")));
        QVERIFY(checked() > 0);
        QSignalSpy progress(m, &SyncManager::sendProgress);
        QSignalSpy error(m, &SyncManager::syncError);
        m->startSync();
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(2).toLongLong() > 0, 10000);
        m->cancel();
        QVERIFY(m->isCancelled());
        // Taken after cancel and before the stall is released: data arriving from then on must not
        // be reported as progress.
        const int ticks = progress.count();
        server.releaseStalls();
        QVERIFY(error.wait(10000));
        // A cancelled sync ends through syncError with this text, not through syncFinished.
        QCOMPARE(error.at(0).at(0).toString(), QString("user cancelled"));
        QCOMPARE(progress.count(), ticks);
        QVERIFY(!m->isSyncRunning());
        QVERIFY(QFile::exists(target() + "/stale.txt"));
        QVERIFY(!QFile::exists(target() + "/big.bin"));
        QCOMPARE(QtUI::ResourceHandler::instance()->lastSynced(), QString());
    }

    void endingDuringASyncCancelsIt()
    {
        fixture::Server slow;
        // after.bin comes second in the stream, so it would appear only if the worker carried on
        // past the big file.
        publish(slow, "/e/", {{"big.bin", pattern(400000, 5)}, {"after.bin", "a"}}, "v4");
        slow.setFault("/e/data.bin", Fault::Stall);
        SyncManager* m = SyncManager::instance();
        QVERIFY(initialise(QString::fromStdString(slow.url("/e/manifest.json"))));
        QVERIFY(checked() > 0);
        QSignalSpy progress(m, &SyncManager::sendProgress);
        m->startSync();
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(2).toLongLong() > 0, 10000);
        // Shorter than the stall, so destroyInstance gives up waiting while the worker is still
        // blocked. The value is static and stays at 100 afterwards.
        SyncManager::workerStopWaitMs = 100;
        SyncManager::destroyInstance();  // the stalled worker is left to end on its own
        slow.releaseStalls();
        // Gives the abandoned worker time to wake up and end before the disk is inspected.
        QTest::qWait(500);
        QVERIFY(QFile::exists(target() + "/stale.txt"));
        QVERIFY(!QFile::exists(target() + "/after.bin"));
        // After destroyInstance the next call has to supply a manager again.
        QVERIFY(SyncManager::instance() != nullptr);
    }
};

QTEST_MAIN(TestSyncManager)
#include "tst_syncmanager.moc"

/*
 * Drives a real BenchmarkPage from tests without the rest of the program. setUpProcess must run
 * first: it prepares the services and loads the fixture plug-ins whose exported functions Fixtures
 * looks up by name. A Harness then wires a page to the network manager, records its signals in
 * counters and lists, and lets a test wait until the run and its queries are over. Stored sessions
 * and the log are read back from disk.
 */
#include "runharness.h"

#include "loadingscreen.h"
#include "logger.h"
#include "networkmanager.h"
#include "resourcehandler.h"

#include "tfw/preload.h"
#include "ulmora/localbackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <dlfcn.h>

namespace runharness {

namespace {

// Searches the symbols visible to the whole process, so the plug-in has to be loaded beforehand.
// The cast checks nothing: Fn must match the signature of the exported function exactly. A missing
// name ends the process instead of returning null.
template <class Fn>
Fn fixtureFunction(const char* name)
{
    void* address = ::dlsym(RTLD_DEFAULT, name);
    if (!address)
        qFatal("fixture function %s not loaded", name);
    return reinterpret_cast<Fn>(address);
}

} // namespace

void Fixtures::release(bool release)
{
    fixtureFunction<void (*)(int)>("runfix_release")(release ? 1 : 0);
}

int Fixtures::alive()
{
    return fixtureFunction<int (*)()>("runfix_alive")();
}

int Fixtures::inInit()
{
    return fixtureFunction<int (*)()>("runfix_in_init")();
}

int Fixtures::inRun()
{
    return fixtureFunction<int (*)()>("runfix_in_run")();
}

int Fixtures::inHold()
{
    return fixtureFunction<int (*)()>("runfix_in_hold")();
}

int Fixtures::inRelease()
{
    return fixtureFunction<int (*)()>("runfix_in_release")();
}

int Fixtures::holdReads()
{
    return fixtureFunction<int (*)()>("runfix_hold_reads")();
}

int Fixtures::contextVersion()
{
    return fixtureFunction<int (*)()>("runfix_context_version")();
}

bool Fixtures::contextCore()
{
    return fixtureFunction<int (*)()>("runfix_context_core")() == 1;
}

void Fixtures::forgetContext()
{
    fixtureFunction<void (*)()>("runfix_forget_context")();
}

std::string Fixtures::lastDescriptor()
{
    auto copy = fixtureFunction<int (*)(char*, int)>("runfix_last_descriptor");
    // The first call, without a buffer, asks for the length; one more byte leaves room for the
    // terminator, which pop_back then removes. A descriptor of 5 characters uses a buffer of 6 and
    // comes back as 5.
    std::string text(static_cast<size_t>(copy(nullptr, 0)) + 1, '\0');
    copy(&text[0], static_cast<int>(text.size()));
    text.pop_back();
    return text;
}

void setUpProcess()
{
    // Qt derives its settings and data locations from these names, so they are set before the
    // resource handler is first requested.
    QCoreApplication::setOrganizationName("NorvaneLtd");
    QCoreApplication::setApplicationName("Corventa");
    qputenv("CORVENTA_DESCRIPTOR_DIR", BENCHMARK_TEST_DATA "/descriptors");
    ulmora::Services::instance().setBackend(std::make_shared<ulmora::LocalBackend>());

    QtUI::ResourceHandler* handler = QtUI::ResourceHandler::instance();
    handler->loadDictionary();
    handler->loadTestList();
    ConfigInfo cpu;
    cpu.name = "Fixture: CPU";
    cpu.type = "CPU";
    cpu.available = true;
    // Copied from the CPU entry, so the GPU counts as available too.
    ConfigInfo gpu = cpu;
    gpu.name = "Fixture: GPU";
    gpu.type = "dGPU";
    handler->onConfigsUpdated({cpu, gpu});

    // Each call has to report exactly one loaded library; with any other number the fixture
    // functions could not be relied on, so the process stops here.
    if (preloadTestLibraries(QStringLiteral(RUN_FIXTURES)) != 1 || preloadTestLibraries(QStringLiteral(TFW_FIXTURES)) != 1)
        qFatal("fixture plug-ins did not load");
}

QString Session::read(const QString& file) const
{
    QFile f(QtUI::ResourceHandler::instance()->resultsPath() + "/" + name + "/" + file);
    // A file that cannot be opened and an empty one both give an empty string; the session's file
    // list tells them apart.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

std::vector<Session> storedSessions()
{
    std::vector<Session> sessions;
    const QDir results(QtUI::ResourceHandler::instance()->resultsPath());
    // Sorted by name, so that tests can rely on the order of the sessions and of their files.
    for (const QString& name : results.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        Session session;
        session.name = name;
        session.files = QDir(results.filePath(name)).entryList(QDir::Files, QDir::Name);
        sessions.push_back(session);
    }
    return sessions;
}

qint64 logMark()
{
    // A position in bytes, taken before an action and handed to logSince after it. With a mark of
    // 1200 and a log grown to 1500 bytes, the last 300 are returned. A log that does not exist yet
    // gives 0.
    return QFileInfo(QtUI::Logger::currentLogFile()).size();
}

QString logSince(qint64 mark)
{
    QFile file(QtUI::Logger::currentLogFile());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(mark))
        return QString();
    return QString::fromUtf8(file.readAll());
}

Harness::Harness()
{
    window.resize(1280, 768);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qWarning("the stand-in main window was not exposed");
    page = new QtUI::BenchmarkPage(&window);
    page->hide();

    QtUI::NetworkManager* manager = QtUI::NetworkManager::instance();
    connect(page, &QtUI::BenchmarkPage::queryDescriptor, manager, &QtUI::NetworkManager::onDescriptorQueryReceived);
    connect(manager, &QtUI::NetworkManager::sendDescriptor, page, &QtUI::BenchmarkPage::onDescriptorReceived);
    connect(manager, &QtUI::NetworkManager::sendResultValidated, page,
            &QtUI::BenchmarkPage::onResultValidationReceived);
    // Each result is noted first, then either passed on at once or kept in held, which lets a test
    // look at the page while a validation is still outstanding.
    connect(page, &QtUI::BenchmarkPage::validateResult, this, [this, manager](const std::string& id, const std::string& result) {
        validated.push_back(id);
        if (holdValidations)
            held.emplace_back(id, result);
        else
            manager->onResultValidationQueryReceived(id, result);
    });

    connect(manager, &QtUI::NetworkManager::sendDescriptor, this, [this] { ++answers; });
    // A failed query counts as answered too; otherwise settle would wait for it until the timeout.
    connect(manager, &QtUI::NetworkManager::networkError, this, [this] { ++answers; });
    connect(page, &QtUI::BenchmarkPage::queryDescriptor, this, [this](const std::string& id) { queried.push_back(id); });
    connect(page, &QtUI::BenchmarkPage::benchmarkFinished, this,
            [this](const tfw::TestResultList& results) { finishedRuns.push_back(results); });
    connect(page, &QtUI::BenchmarkPage::benchmarkStarted, this, [this] {
        ++started;
        // The name is read at the moment of the start, while the screen still belongs to this
        // test. Without a screen an empty entry keeps the list in step with started.
        LoadingScreen* screen = loadingScreen();
        loadingNames << (screen ? screen->findChild<QLabel*>("testNameLabel")->text() : QString());
    });
    connect(page, &QtUI::BenchmarkPage::benchmarkClosed, this, [this] { ++closed; });
    connect(page, &QtUI::BenchmarkPage::focusLost, this, [this] { ++focusLostCount; });
    connect(page, &QtUI::BenchmarkPage::networkError, this, [this] { ++networkErrorCount; });
    connect(page, &QtUI::BenchmarkPage::enableStartButton, this, [this](bool enable) { enableValues.push_back(enable); });
}

Harness::~Harness()
{
    // Deleted before the members go, so that signals from its shutdown still find the counters and
    // lists they write to.
    delete page;
}

void Harness::releaseValidations()
{
    QtUI::NetworkManager* manager = QtUI::NetworkManager::instance();
    // Works on a copy and empties held first: an answer can make the page send another result,
    // which may then be added to held without disturbing the loop.
    const auto answersNow = held;
    held.clear();
    for (const auto& entry : answersNow)
        manager->onResultValidationQueryReceived(entry.first, entry.second);
}

void Harness::start(const std::vector<std::string>& ids)
{
    page->onStartButtonClicked(ids);
}

LoadingScreen* Harness::loadingScreen() const
{
    return page ? page->findChild<LoadingScreen*>() : nullptr;
}

bool Harness::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

bool Harness::settle(int timeoutMs)
{
    // The page being idle is not enough: with two descriptors queried and one answered, or a
    // fixture still alive, work could reach into the next test. A timeout gives false.
    return waitFor([this] {
        return page && !page->isRunning() && answers >= static_cast<int>(queried.size()) && Fixtures::alive() == 0;
    }, timeoutMs);
}

} // namespace runharness

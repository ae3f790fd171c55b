// The application object and Qt's message printing.

#include "corventacommunityclient.h"
#include "logger.h"
#include "mainwindow.h"
#include "modalanswer.h"

#include "rz/cl/Functions.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QTemporaryFile>
#include <QTest>

#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace {

// What the handler writes to standard error while `write` runs.
template <typename F>
QByteArray stderrOf(F write)
{
    // If no temporary file can be made, the words returned match none of the expected outputs, so
    // the calling comparison fails instead of passing on nothing.
    QTemporaryFile file;
    if (!file.open())
        return "cannot capture";
    // Text still buffered from before would otherwise land in the file and count as output of
    // `write`.
    std::fflush(stderr);
    // The duplicate keeps the original standard error open while its descriptor number points to
    // the file. Without it there would be nothing to restore.
    const int saved = dup(STDERR_FILENO);
    dup2(file.handle(), STDERR_FILENO);
    write();
    // This flush must come before the descriptor is put back, or buffered output of `write` would
    // go to the real standard error and be missing from the result.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // The duplicated descriptor shares its offset with the file, so after the writes the position
    // is at the end. Reading must start again from 0.
    file.seek(0);
    return file.readAll();
}

// A machine whose OpenCL runtime has one platform and fails to list its devices.
cl_int CL_API_CALL onePlatform(cl_uint numEntries, cl_platform_id* platforms, cl_uint* numPlatforms)
{
    // Both outputs are optional, because callers usually ask for the count with a null array first
    // and fetch the handles in a second call.
    if (numPlatforms)
        *numPlatforms = 1;
    if (platforms && numEntries > 0)
        platforms[0] = reinterpret_cast<cl_platform_id>(std::uintptr_t(1));
    return CL_SUCCESS;
}

cl_int CL_API_CALL noPlatformInfo(cl_platform_id, cl_platform_info, size_t, void*, size_t*)
{
    return CL_INVALID_VALUE;
}

cl_int CL_API_CALL failingDeviceIds(cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*)
{
    // This code is the one whose name the test later looks for in the log.
    return CL_OUT_OF_HOST_MEMORY;
}

cl_int CL_API_CALL noDeviceInfo(cl_device_id, cl_device_info, size_t, void*, size_t*)
{
    return CL_INVALID_DEVICE;
}

} // namespace

// The slots run in declaration order on the one client object that main creates, and they share
// its state. The font test needs the start made by the OpenCL test before it, and the handler test
// needs Qt's messages still switched off when it begins.
class DesktopClientTest : public QObject
{
    Q_OBJECT

private slots:
    void applicationIdentity();
    void qtMessagesSwitch_data();
    void qtMessagesSwitch();
    void handlerPrintsOnlyWhenSwitchedOn();
    void openClErrorWhileListingEndsLikeNoDevice();
    void textsWithoutASizeOfTheirOwnTakeTheDesktopsPointsInPixels();
};

void DesktopClientTest::applicationIdentity()
{
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("NorvaneLtd"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Corventa"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.5.2"));
    QVERIFY(qobject_cast<QtUI::DesktopClient*>(QCoreApplication::instance()));
}

// The switch counts only as a whole argument in exact case, anywhere after the program name.
// Repeating it changes nothing.
void DesktopClientTest::qtMessagesSwitch_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("on");
    QTest::newRow("switch") << QStringList{"corventa", "-qtmessages"} << true;
    QTest::newRow("twice") << QStringList{"corventa", "-qtmessages", "x", "-qtmessages"} << true;
    QTest::newRow("none") << QStringList{"corventa"} << false;
    QTest::newRow("upper case") << QStringList{"corventa", "-QTMESSAGES"} << false;
    QTest::newRow("two dashes") << QStringList{"corventa", "--qtmessages"} << false;
    QTest::newRow("with a value") << QStringList{"corventa", "-qtmessages=1"} << false;
    // Element 0 is the program's own name, so a program that happens to be called like the switch
    // does not turn messages on.
    QTest::newRow("program name") << QStringList{"-qtmessages", "x"} << false;
}

void DesktopClientTest::qtMessagesSwitch()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, on);
    // The list owns the characters that argv points to, so it has to outlive the call below.
    QList<QByteArray> bytes;
    std::vector<char*> argv;
    for (const QString& a : arguments)
        bytes << a.toLocal8Bit();
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    // The closing null follows the convention for argv and is not part of the count passed on.
    argv.push_back(nullptr);
    QCOMPARE(QtUI::hasQtMessagesSwitch(int(arguments.size()), argv.data()), on);
}

void DesktopClientTest::handlerPrintsOnlyWhenSwitchedOn()
{
    const QMessageLogContext context;
    const auto all = [&] {
        QtUI::qtMessageHandler(QtDebugMsg, context, QStringLiteral("d"));
        QtUI::qtMessageHandler(QtWarningMsg, context, QStringLiteral("w"));
        QtUI::qtMessageHandler(QtCriticalMsg, context, QStringLiteral("c"));
        // The info message is sent too, but neither expected output has a line for it: that type
        // stays silent even when messages are on.
        QtUI::qtMessageHandler(QtInfoMsg, context, QStringLiteral("i"));
    };
    QVERIFY(!QtUI::qtMessagesEnabled());
    QCOMPARE(stderrOf(all), QByteArray());

    QtUI::setQtMessagesEnabled(true);
    QCOMPARE(stderrOf(all), QByteArray("[QDebug]: d\n[QWarning]: w\n[QCritical]: c\n"));
    // Qt's own messages reach it once it is installed.
    const QtMessageHandler previous = qInstallMessageHandler(QtUI::qtMessageHandler);
    const QByteArray fromQt = stderrOf([] { qWarning("from Qt %d", 5); });
    // The old handler goes back before the comparison, because a failing QCOMPARE leaves the
    // function at once.
    qInstallMessageHandler(previous);
    QCOMPARE(fromQt, QByteArray("[QWarning]: from Qt 5\n"));
}

void DesktopClientTest::openClErrorWhileListingEndsLikeNoDevice()
{
    rz::cl::Functions failing;
    failing.getPlatformIDs = onePlatform;
    failing.getPlatformInfo = noPlatformInfo;
    failing.getDeviceIDs = failingDeviceIds;
    failing.getDeviceInfo = noDeviceInfo;
    // It has to be a named object. An unnamed temporary would be destroyed at the end of this
    // line, before start() runs.
    const rz::cl::ScopedFunctions machine(failing);

    auto* client = qobject_cast<QtUI::DesktopClient*>(QCoreApplication::instance());
    QVERIFY(client);
    // The answer is prepared before start(), which does not return until its modal message has
    // been closed.
    testsupport::ModalAnswer answer({QStringLiteral("acceptButton")});
    // The error must not escape the start routine: the program ends as without devices.
    QVERIFY(!client->start());
    QVERIFY2(answer.done(), qPrintable(answer.errors()));
    QCOMPARE(answer.seen().size(), 1);
    QCOMPARE(answer.seen().at(0).windowTitle, QStringLiteral("Corventa"));
    QCOMPARE(answer.seen().at(0).text,
             QStringLiteral("No usable OpenCL runtime or device was found. Please install the latest drivers of "
                            "your graphics card or processor and try again."));
    // The main window already exists when the start fails, but it is not shown and still has the
    // title of its form.
    QVERIFY(client->mainWindow());
    QVERIFY(!client->mainWindow()->isVisible());
    QCOMPARE(client->mainWindow()->windowTitle(), QStringLiteral("MainWindow"));

    QFile log(QtUI::Logger::currentLogFile());
    QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString logged = QString::fromUtf8(log.readAll());
    QVERIFY2(logged.contains(QStringLiteral("Program started.\n")), qPrintable(logged));
    QVERIFY2(logged.contains(QStringLiteral("[DesktopClient]: Cannot list the OpenCL devices: CL_OUT_OF_HOST_MEMORY")),
             qPrintable(logged));

    // A start that has ended goes no further, even once the event loop runs.
    QTest::qWait(600);
    QVERIFY(!client->mainWindow()->isVisible());
}

void DesktopClientTest::textsWithoutASizeOfTheirOwnTakeTheDesktopsPointsInPixels()
{
    // The start set the program's font: the desktop's size in points, as pixels of a screen of
    // 96 dots an inch (a point is a 72nd of an inch), which the pages' pixel sizes are made for.
    const QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // pointSizeF() is -1 for a font whose size was set in pixels. The fallback of 9 points then
    // gives 9 * 96 / 72 = 12 pixels.
    const qreal points = desktop.pointSizeF() > 0 ? desktop.pointSizeF() : 9.0;
    const int pixels = qRound(points * 96.0 / 72.0);
    // If both numbers were equal, the checks below could not tell a size in pixels from one in
    // points.
    QVERIFY2(pixels > qRound(points), qPrintable(QString::number(points)));
    QCOMPARE(QApplication::font().pixelSize(), pixels);
    // A label of a page without a size of its own draws its text at that size.
    QLabel label(QStringLiteral("Latest results"));
    // The label is never shown, so it is polished by hand to settle its font before the font is
    // read.
    label.ensurePolished();
    QCOMPARE(label.font().pixelSize(), pixels);
    QCOMPARE(QFontInfo(label.font()).pixelSize(), pixels);
}

// The client is the application object, so it must exist before the tests run and before any
// widget is made.
int main(int argc, char** argv)
{
    QtUI::CorventaCommunityClient client(argc, argv);
    DesktopClientTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopclient.moc"

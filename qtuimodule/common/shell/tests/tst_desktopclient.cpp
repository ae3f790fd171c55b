// The application object and Qt's message printing.

#include "corventacommunityclient.h"

#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace {

// What the handler writes to standard error while `write` runs.
template <typename F>
QByteArray stderrOf(F write)
{
    QTemporaryFile file;
    if (!file.open())
        return "cannot capture";
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(file.handle(), STDERR_FILENO);
    write();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    file.seek(0);
    return file.readAll();
}

} // namespace

class DesktopClientTest : public QObject
{
    Q_OBJECT

private slots:
    void applicationIdentity();
    void qtMessagesSwitch_data();
    void qtMessagesSwitch();
    void handlerPrintsOnlyWhenSwitchedOn();
};

void DesktopClientTest::applicationIdentity()
{
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("NorvaneLtd"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Corventa"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.5.2"));
    QVERIFY(qobject_cast<QtUI::DesktopClient*>(QCoreApplication::instance()));
}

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
    QTest::newRow("program name") << QStringList{"-qtmessages", "x"} << false;
}

void DesktopClientTest::qtMessagesSwitch()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, on);
    QList<QByteArray> bytes;
    std::vector<char*> argv;
    for (const QString& a : arguments)
        bytes << a.toLocal8Bit();
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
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
        QtUI::qtMessageHandler(QtInfoMsg, context, QStringLiteral("i"));
    };
    QVERIFY(!QtUI::qtMessagesEnabled());
    QCOMPARE(stderrOf(all), QByteArray());

    QtUI::setQtMessagesEnabled(true);
    QCOMPARE(stderrOf(all), QByteArray("[QDebug]: d\n[QWarning]: w\n[QCritical]: c\n"));
    // Qt's own messages reach it once it is installed.
    const QtMessageHandler previous = qInstallMessageHandler(QtUI::qtMessageHandler);
    const QByteArray fromQt = stderrOf([] { qWarning("from Qt %d", 5); });
    qInstallMessageHandler(previous);
    QCOMPARE(fromQt, QByteArray("[QWarning]: from Qt 5\n"));
}

int main(int argc, char** argv)
{
    QtUI::CorventaCommunityClient client(argc, argv);
    DesktopClientTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopclient.moc"

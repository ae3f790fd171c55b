#include "networkmanager.h"
#include "optionspage.h"
#include "resourcehandler.h"
#include "restartexitcode.h"

#include "modalanswer.h"
#include "ulmora/scriptedbackend.h"

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using QtUI::OptionsPage;
using testsupport::ModalAnswer;

class TestOptionsPage : public QObject
{
    Q_OBJECT

    std::shared_ptr<ulmora::ScriptedBackend> backend;

    static QtUI::ResourceHandler* handler() { return QtUI::ResourceHandler::instance(); }

    // Runs the privacy step from the event loop; returns the loop's exit code, 1 when the step
    // did not end it.
    static int readPrivacy(OptionsPage& page)
    {
        QTimer::singleShot(0, &page, [&page] {
            QMetaObject::invokeMethod(&page, "onReadPrivacyClicked", Qt::DirectConnection);
            QTimer::singleShot(0, &page, [] { QCoreApplication::exit(1); });
        });
        return QApplication::exec();
    }

    int logoutCalls() const
    {
        const auto calls = backend->calls();
        return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                              [](const auto& call) { return call.operation == "logout"; }));
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("NorvaneLtd");
        QCoreApplication::setApplicationName("Corventa");
        QApplication::setQuitOnLastWindowClosed(false);
        backend = std::make_shared<ulmora::ScriptedBackend>();
        ulmora::Services::instance().setBackend(backend);
    }

    void privacy_data()
    {
        QTest::addColumn<bool>("acceptedBefore");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("first acceptance restarts")
            << false << QStringList{"acceptButton", "acceptButton"} << QtUI::RestartExitCode
            << QStringList{"Terms of Use", "Restart"};
        QTest::newRow("declined") << false << QStringList{"rejectButton"} << 1 << QStringList{"Terms of Use"};
        QTest::newRow("accepted before") << true << QStringList{"acceptButton"} << 1 << QStringList{"Terms of Use"};
    }

    void privacy()
    {
        QFETCH(bool, acceptedBefore);
        QFETCH(QStringList, answers);
        QFETCH(int, exitCode);
        QFETCH(QStringList, titles);
        if (acceptedBefore)
            handler()->setAccepted("privacy");
        else
            QSettings().remove("privacy");
        OptionsPage page;
        ModalAnswer answer(answers);
        QCOMPARE(readPrivacy(page), exitCode);
        QVERIFY2(answer.done(), qPrintable(answer.errors()));
        QStringList seen;
        for (const auto& dialog : answer.seen())
            seen << dialog.windowTitle;
        QCOMPARE(seen, titles);
        QCOMPARE(handler()->isPrivacyAccepted(), acceptedBefore || exitCode == QtUI::RestartExitCode);
    }

    void rememberMeReachesTheNetworkManager_data()
    {
        QTest::addColumn<bool>("untick");
        QTest::addColumn<int>("logouts");
        QTest::newRow("stored user stays remembered") << false << 0;
        QTest::newRow("unticked: logged out at exit") << true << 1;
    }

    void rememberMeReachesTheNetworkManager()
    {
        QFETCH(bool, untick);
        QFETCH(int, logouts);
        backend->setStoredUserName("anna");
        const int before = logoutCalls();
        {
            OptionsPage page;
            auto* remember = page.findChild<QPushButton*>("rememberCheckButton");
            QVERIFY(remember->isChecked());
            if (untick)
                remember->click();
        }
        QtUI::NetworkManager::destroyInstance();
        QCOMPARE(logoutCalls() - before, logouts);
        backend->setStoredUserName("");
    }
};

QTEST_MAIN(TestOptionsPage)
#include "tst_optionspage.moc"

// The licence and privacy dialog in its modes and states, answered through the modal helper.
#include "euladialog.h"

#include "dictionary.h"
#include "modalanswer.h"
#include "textfile.h"

#include <QtTest>

#include <QPushButton>
#include <QTextBrowser>

#include <memory>

using testsupport::ModalAnswer;

// Each test builds the dialog in one of its modes, either through a factory function or the
// constructor, and reads its texts and buttons or closes it through a prepared answer. The texts
// come from the shared dictionary, filled once before the first test. The dialogs have no parent,
// so a unique_ptr owns each one.
class TestEULADialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QtUI::Dictionary::instance()->load("en", testsupport::readTextFile(WIDGETS_TEST_DATA "/widgets_strings_en.xml"));
        QtUI::Dictionary::instance()->load("hu", testsupport::readTextFile(WIDGETS_TEST_DATA "/widgets_strings_hu.xml"));
    }

    // This runs before every test and every data row. It undoes the switch to Hungarian made by
    // the last test, so the English texts expected elsewhere do not depend on the order.
    void init() { QtUI::Dictionary::instance()->setLanguage("en_GB"); }

    void answers_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("accepted");
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("buttons"); // name=caption of the visible buttons

        const QString privacy = "Privacy terms.\nSecond line.";
        const QString licence = "Licence agreement.\nSecond line.";
        const QStringList both = {"acceptButton=Accept", "rejectButton=Decline"};
        QTest::newRow("privacy, accept") << 1 << 0 << "acceptButton" << int(QDialog::Accepted)
                                         << "Terms of Use" << privacy << both;
        QTest::newRow("privacy, decline") << 1 << 0 << "rejectButton" << int(QDialog::Rejected)
                                          << "Terms of Use" << privacy << both;
        // Escape and a close request must count as declining; neither may pass for consent.
        QTest::newRow("privacy, Escape") << 1 << 0 << ModalAnswer::EscapeKey
                                         << int(QDialog::Rejected) << "Terms of Use" << privacy
                                         << both;
        QTest::newRow("privacy, close") << 1 << 0 << ModalAnswer::CloseRequest
                                        << int(QDialog::Rejected) << "Terms of Use" << privacy
                                        << both;
        // With the accepted value 1 the dialog only informs. The single visible button is still
        // acceptButton, now captioned OK, and rejectButton is missing from the visible ones.
        QTest::newRow("licence already accepted, OK")
            << 0 << 1 << "acceptButton" << int(QDialog::Accepted) << "General License" << licence
            << QStringList{"acceptButton=OK"};
        // A mode that is neither 0 nor 1 gives an empty title and text, but both buttons still
        // work. No factory covers it, so the test calls the constructor directly.
        QTest::newRow("unknown mode, empty but working")
            << 5 << 0 << "rejectButton" << int(QDialog::Rejected) << "" << "" << both;
    }

    void answers()
    {
        QFETCH(int, mode);
        QFETCH(int, accepted);
        QFETCH(QString, step);
        QFETCH(int, result);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QStringList, buttons);

        std::unique_ptr<QtUI::EULADialog> dialog;
        if (mode == 0)
            dialog.reset(QtUI::EULADialog::createLicenseDialog(nullptr, accepted, Qt::WindowFlags()));
        else if (mode == 1)
            dialog.reset(QtUI::EULADialog::createPrivacyDialog(nullptr, accepted, Qt::WindowFlags()));
        else
            dialog.reset(new QtUI::EULADialog(nullptr, accepted, Qt::WindowFlags(), mode));

        // The answer is set up before exec(), which blocks until the dialog is closed.
        ModalAnswer answer({step});
        QCOMPARE(dialog->exec(), result);
        QCOMPARE(dialog->result(), result);
        // This check comes before first() below, which must not be called on an empty list.
        QVERIFY2(answer.done(), qPrintable(answer.errors()));

        const testsupport::ModalSeen& seen = answer.seen().first();
        QCOMPARE(seen.windowTitle, title);
        QCOMPARE(seen.text, text);
        QStringList shown;
        // The names are listed in the order of the container, so the expected lists have
        // acceptButton before rejectButton.
        for (auto it = seen.buttons.cbegin(); it != seen.buttons.cend(); ++it)
            shown << it.key() + "=" + it.value();
        QCOMPARE(shown, buttons);
    }

    void formLayout()
    {
        std::unique_ptr<QtUI::EULADialog> dialog(
            QtUI::EULADialog::createPrivacyDialog(nullptr, 0, Qt::WindowFlags()));
        QCOMPARE(dialog->objectName(), QString("EULADialog"));
        QCOMPARE(dialog->minimumSize(), QSize(760, 480));
        // Child widgets are found by object name. Renaming one in the form makes findChild return
        // null.
        auto* browser = dialog->findChild<QTextBrowser*>("textBrowser");
        QVERIFY(browser);
        QCOMPARE(browser->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(browser->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Sizes and positions are only settled by the layout once the dialog is shown, so the
        // geometry checks have to wait for the window.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        auto* accept = dialog->findChild<QPushButton*>("acceptButton");
        auto* reject = dialog->findChild<QPushButton*>("rejectButton");
        QCOMPARE(accept->size(), QSize(100, 32));
        // The buttons sit at the right end of the row below the text, accept first.
        QVERIFY(accept->mapTo(dialog.get(), QPoint()).x() < reject->mapTo(dialog.get(), QPoint()).x());
        // The point (100, 0) is the button's right edge, given a width of 100. In a dialog 760
        // pixels wide, that edge must lie beyond 720.
        QVERIFY(reject->mapTo(dialog.get(), QPoint(100, 0)).x() > dialog->width() - 40);
        QVERIFY(accept->mapTo(dialog.get(), QPoint()).y() > browser->mapTo(dialog.get(), QPoint()).y());
    }

    void givenFlagsReplaceTheDialogs()
    {
        // Empty flags must not make the window frameless. The second dialog shows that flags
        // passed in do reach the window.
        std::unique_ptr<QtUI::EULADialog> plain(
            QtUI::EULADialog::createLicenseDialog(nullptr, 1, Qt::WindowFlags()));
        QVERIFY(!(plain->windowFlags() & Qt::FramelessWindowHint));
        std::unique_ptr<QtUI::EULADialog> frameless(QtUI::EULADialog::createLicenseDialog(
            nullptr, 1, Qt::Dialog | Qt::FramelessWindowHint));
        QVERIFY(frameless->windowFlags() & Qt::FramelessWindowHint);
    }

    void localizeFollowsTheLanguage()
    {
        std::unique_ptr<QtUI::EULADialog> dialog(
            QtUI::EULADialog::createPrivacyDialog(nullptr, 0, Qt::WindowFlags()));
        // The dialog was built in English, so the Hungarian texts below can only come from the
        // localize() call that follows the switch.
        QtUI::Dictionary::instance()->setLanguage("hu_HU");
        dialog->localize();
        QCOMPARE(dialog->windowTitle(), QString("Felhasználási feltételek"));
        QCOMPARE(dialog->findChild<QTextBrowser*>("textBrowser")->toPlainText(),
                 QString("Adatvédelmi feltételek."));
        QCOMPARE(dialog->findChild<QPushButton*>("acceptButton")->text(), QString("Elfogadom"));
        QCOMPARE(dialog->findChild<QPushButton*>("rejectButton")->text(), QString("Elutasítom"));
    }
};

// Unlike a test without windows, this one needs the full application object that QTEST_MAIN
// creates for widgets.
QTEST_MAIN(TestEULADialog)
#include "tst_euladialog.moc"

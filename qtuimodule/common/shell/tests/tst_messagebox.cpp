// Message boxes answered through the shared modal helper.
#include "messagebox.h"

#include "builtinresources.h"
#include "dictionary.h"
#include "modalanswer.h"
#include "resourcehandler.h"

#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using testsupport::ModalAnswer;

// Q_CLEANUP_RESOURCE must be used outside of any namespace.
static void dropPictureBundle()
{
    // Takes the files of the pictures bundle out of the ":/" tree for the whole process, so a test
    // that calls this has to register the built-in resources again before later tests read them.
    Q_CLEANUP_RESOURCE(pictures);
}

// Tests of the boxes' return value and of how they look while open. showMessageBox() and
// showInfoBox() return only once the box is answered, so a test first creates a ModalAnswer with
// its steps, then opens the box, and last checks the result and what the helper saw.
class TestMessageBox : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the tests. A failed check here keeps them from running, as
    // without these texts they would compare against bare keys.
    void initTestCase()
    {
        QtUI::registerBuiltinResources();
        QFile file(WIDGETS_TEST_DATA "/widgets_strings_en.xml");
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QtUI::Dictionary::instance()->load("en", QString::fromUtf8(file.readAll()));
        QtUI::Dictionary::instance()->setLanguage("en_US");
    }

    // With two buttons, Escape and closing the window count as a rejection. With one button there
    // is nothing to reject, so all three ways out give true.
    void answers_data()
    {
        QTest::addColumn<bool>("twoButtons");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("result");
        QTest::newRow("two buttons, accept") << true << "acceptButton" << true;
        QTest::newRow("two buttons, reject") << true << "rejectButton" << false;
        QTest::newRow("two buttons, Escape") << true << ModalAnswer::EscapeKey << false;
        QTest::newRow("two buttons, close") << true << ModalAnswer::CloseRequest << false;
        QTest::newRow("one button, button") << false << "acceptButton" << true;
        QTest::newRow("one button, Escape") << false << ModalAnswer::EscapeKey << true;
        QTest::newRow("one button, close") << false << ModalAnswer::CloseRequest << true;
    }

    void answers()
    {
        QFETCH(bool, twoButtons);
        QFETCH(QString, step);
        QFETCH(bool, result);
        // Must exist before the box opens, because the call below does not return until something
        // has answered the box.
        ModalAnswer answer({step});
        QWidget owner;
        const bool accepted =
            twoButtons ? QtUI::showMessageBox("Close", "ConfirmDialogBody", "OK", "Cancel", &owner,
                                              QMessageBox::NoIcon)
                       : QtUI::showInfoBox("Close", "ConfirmDialogBody", "OK", &owner,
                                           QMessageBox::NoIcon);
        // Comes before seen().first(), since first() must not be called on an empty list; a
        // failure here ends the test and prints the helper's errors.
        QVERIFY2(answer.done(), qPrintable(answer.errors()));
        QCOMPARE(accepted, result);

        const testsupport::ModalSeen& seen = answer.seen().first();
        QCOMPARE(seen.className, QString("QMessageBox"));
        QCOMPARE(seen.windowTitle, QString("Close"));
        QCOMPARE(seen.text, QString("Do you really want to quit?"));
        // Object names mapped to captions. Comparing the whole map also catches a button too many,
        // such as a rejectButton in the one-button box.
        QMap<QString, QString> buttons{{"acceptButton", "OK"}};
        if (twoButtons)
            buttons.insert("rejectButton", "Cancel");
        QCOMPARE(seen.buttons, buttons);
        // A window of its own, above the others while it is open.
        QVERIFY(!seen.hasParent);
        QVERIFY(seen.isModal);
        QVERIFY(seen.windowFlags & Qt::WindowStaysOnTopHint);
        QString css;
        QVERIFY(QtUI::ResourceHandler::readTextFile(":/QMessageBox.css", css));
        // An empty sheet would equal the one of an unstyled box, so the comparison below would
        // prove nothing.
        QVERIFY(!css.isEmpty());
        QCOMPARE(seen.styleSheet, css);
    }

    void keysWithoutTextShowThemselves()
    {
        ModalAnswer answer({"rejectButton"});
        QVERIFY(!QtUI::showMessageBox("", "Retrying in a moment: 37%", "NoSuchKey", "",
                                      nullptr, QMessageBox::Critical));
        QVERIFY2(answer.done(), qPrintable(answer.errors()));
        const testsupport::ModalSeen& seen = answer.seen().first();
        QCOMPARE(seen.windowTitle, QString());
        QCOMPARE(seen.text, QString("Retrying in a moment: 37%"));
        // An empty reject key that is not null still adds the button, with an empty caption.
        QCOMPARE(seen.buttons, (QMap<QString, QString>{{"acceptButton", "NoSuchKey"},
                                                       {"rejectButton", ""}}));
    }

    void markupInTextsStaysPlainText()
    {
        // Starts with a value other than the expected one, so the test cannot pass if the timer
        // never reached the box.
        Qt::TextFormat format = Qt::RichText;
        QString shown;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The timer can fire before the box is up; the next try comes 10 ms later.
            if (!box)
                return;
            // Stopped before the click, so no further tick handles the box again. The format and
            // the text are read while the box is still open.
            poll.stop();
            format = box->textFormat();
            shown = box->text();
            box->findChild<QPushButton*>("acceptButton")->click();
        });
        poll.start(10);
        QVERIFY(QtUI::showInfoBox("TitleKey", "MarkupBody", "OK", nullptr, QMessageBox::NoIcon));
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shown, QStringLiteral("<b>not bold</b>"));
    }

    void worksWithoutTheStyleSheet()
    {
        dropPictureBundle();
        QString css;
        // Shows that the bundle is really gone; otherwise the box below would be an ordinary
        // styled one.
        QVERIFY(!QtUI::ResourceHandler::readTextFile(":/QMessageBox.css", css));
        ModalAnswer answer({"acceptButton"});
        const bool accepted = QtUI::showMessageBox("Close", "ConfirmDialogBody", "OK", "Cancel");
        // Registered again before the checks on the box, since a failing check returns at once and
        // would leave later tests without the files.
        QtUI::registerBuiltinResources();
        QVERIFY2(answer.done(), qPrintable(answer.errors()));
        QVERIFY(accepted);
        QCOMPARE(answer.seen().first().styleSheet, QString());
        QVERIFY(QtUI::ResourceHandler::readTextFile(":/QMessageBox.css", css));
    }

    void answersSeveralBoxesInTurn()
    {
        // One step per box, taken in this order: the first box returns false, the second true.
        ModalAnswer answer({"rejectButton", "acceptButton"});
        QVERIFY(!QtUI::showMessageBox("Retry", "NoInternetDialogBody", "Retry", "Cancel"));
        QVERIFY(QtUI::showMessageBox("Retry", "NoInternetDialogBody", "Retry", "Cancel"));
        QVERIFY2(answer.done(), qPrintable(answer.errors()));
        QCOMPARE(answer.seen().size(), 2);
    }

    void missingButtonFailsTheStepWithoutHanging()
    {
        ModalAnswer answer({"noSuchButton"});
        // True says only that the box was closed, as other ways out of a one-button box count as
        // accepted too. The missed step shows in done() and errors().
        QVERIFY(QtUI::showInfoBox("Close", "ConfirmDialogBody", "OK"));
        QVERIFY(!answer.done());
        QVERIFY(answer.errors().contains("noSuchButton"));
    }
};

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"

/*
 * Works an OptionsPage through its named child widgets, with clicks, keys and answered dialogs,
 * and compares what it shows, what it signals and what reaches the service. A request goes from
 * the page to the NetworkManager singleton and on to the backend set in ulmora::Services; the
 * answer comes back as manager signals through the event loop, so the tests wait with QTRY_COMPARE
 * before they look. The backend, dictionary, settings and application name are process-wide and
 * outlive a row: init() puts in a fresh scripted backend before each row, and tests that change
 * the others put them back themselves. Dialog answers have to be ready before the click that opens
 * a dialog.
 */
#include "dictionary.h"
#include "networkmanager.h"
#include "optionspage.h"
#include "resourcehandler.h"
#include "restartexitcode.h"

#include "modalanswer.h"
#include "tabstops.h"
#include "ulmora/localbackend.h"
#include "ulmora/scriptedbackend.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

using QtUI::OptionsPage;
using testsupport::ModalAnswer;
using Answer = ulmora::ScriptedBackend::Answer;

namespace {

// The code is a set of bits, so one answer can refuse for several reasons at once: the
// registration rows expect 0x4 to report a taken user name, 0x8 a taken e-mail address and 0x10 an
// invalid one, and 0x1c = 0x4 + 0x8 + 0x10 to report all three.
Answer refusal(int code)
{
    Answer answer;
    answer.code = code;
    answer.good = false;
    answer.error = true;
    answer.text = "refused";
    return answer;
}

// Finds a descendant by object name and type. An unknown name, or a widget that is not a T, ends
// the whole run through qFatal, so callers use the result without a null check; renaming a widget
// in the form therefore stops the test program instead of failing one row.
template <class T = QWidget>
T* child(const QWidget& page, const QString& name)
{
    T* widget = page.findChild<T*>(name);
    if (!widget)
        qFatal("no widget %s", qPrintable(name));
    return widget;
}

// QWidget::focusWidget() gives the descendant of the page that last took the focus, which is what
// the focus columns of the tables name. With no such widget the result is an empty string, and it
// then differs from a named expectation without a null access.
QString focusName(const QWidget& page)
{
    return page.focusWidget() ? page.focusWidget()->objectName() : QString();
}

// Answers the expected boxes with their accepting button, and a few more that should not come,
// so unexpected boxes are seen instead of blocking the test.
class Boxes
{
public:
    // Eight answers beyond the expected number stay ready: Boxes(1) holds nine, so a second,
    // unwanted box is closed too and then appears in shown(), where the comparison fails.
    // Construct it before the action that opens a box, since a modal box holds up the code that
    // opened it.
    explicit Boxes(int expected) : answer(steps(expected + 8)) {}

    // Each box seen as "title|accepting button's caption".
    QStringList shown() const
    {
        // The list keeps the order in which the boxes came, and the tests compare that order too.
        // A box without an accepting button leaves nothing behind the bar, as in "Title|", because
        // QMap::value() returns an empty string for a missing key.
        QStringList list;
        for (const auto& box : answer.seen())
            list << box.windowTitle + "|" + box.buttons.value(QStringLiteral("acceptButton"));
        return list;
    }

private:
    // Static because the constructor calls it to initialise the member, before the object is
    // complete. A count of zero or less gives an empty list.
    static QStringList steps(int count)
    {
        QStringList list;
        while (list.size() < count)
            list << QStringLiteral("acceptButton");
        return list;
    }

    ModalAnswer answer;
};

// A session of one result as the benchmark page stores it.
void writeSession(const QString& resultsDir, const QString& name)
{
    // mkpath() also creates the results directory itself when it is not there yet. A failing
    // QVERIFY in this helper records the failure and returns from the helper alone; the calling
    // test runs on.
    QDir().mkpath(resultsDir + "/" + name);
    QFile result(resultsDir + "/" + name + "/cl_fft.json");
    QVERIFY(result.open(QIODevice::WriteOnly));
    // One finished result of one test on one device, written into a file named after the test id
    // that it repeats in "test_id". The "configurations" file beside it completes the session
    // directory.
    result.write(R"({"results": [{"version": 1, "test_id": "cl_fft", "result_id": 0, "status": "OK",
        "error_string": "", "score": 12.5, "compute_result": {"configId": 0, "platformId": 0, "deviceId": 0,
        "iteration_count": 3, "device_vendor": "V", "device_name": "Dev", "device_type": "CPU",
        "device_driver": "d1"}}]})");
    QFile configs(resultsDir + "/" + name + "/configurations");
    QVERIFY(configs.open(QIODevice::WriteOnly));
    configs.write("Vendor: CPU\n");
}

} // namespace

// Takes the place of the desktop's URL handler.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // In the order they were opened; a test compares the whole list, so a link opened twice fails
    // just as a wrong one does.
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by the name given to setUrlHandler(), through the meta-object,
    // so it has to remain a slot named open that takes a QUrl.
    void open(const QUrl& url) { urls << url; }
};

// Qt Test runs the private slots as tests, and a slot with the suffix _data fills the table for
// the test of that name, which then runs once for each row. The helpers above the slots section
// are therefore kept out of it.
class TestOptionsPage : public QObject
{
    Q_OBJECT

    std::shared_ptr<ulmora::ScriptedBackend> backend;
    // A member, so that the directory lasts as long as the test object; QTemporaryDir deletes it
    // with its contents when it is destroyed.
    QTemporaryDir privateHome;

    static QtUI::ResourceHandler* handler() { return QtUI::ResourceHandler::instance(); }
    // Fetched anew at each use and not kept in a member, because
    // rememberMeReachesTheNetworkManager() destroys the instance and a kept pointer would dangle
    // in the tests after it.
    static QtUI::NetworkManager* manager() { return QtUI::NetworkManager::instance(); }

    // Runs the privacy step from the event loop; returns the loop's exit code, 1 when the step
    // did not end it.
    static int readPrivacy(OptionsPage& page)
    {
        // The outer shot waits for exec() below, because QCoreApplication::exit() has no effect
        // before an event loop runs. The slot is private, so it is called by name through the
        // meta-object. The inner shot is queued once the step has returned: a step that asks for a
        // restart ends the loop with RestartExitCode, and one that merely closes its dialogs
        // leaves the end to the 1.
        QTimer::singleShot(0, &page, [&page] {
            QMetaObject::invokeMethod(&page, "onReadPrivacyClicked", Qt::DirectConnection);
            QTimer::singleShot(0, &page, [] { QCoreApplication::exit(1); });
        });
        return QApplication::exec();
    }

    // Picks the recorded calls of one operation in the order they were made and returns copies.
    // Requests run on worker threads, so wait for the manager's answer before counting them. It
    // reads the scripted backend of init() and sees nothing of a backend that a test installs
    // itself.
    std::vector<ulmora::ScriptedBackend::Call> calls(const std::string& operation) const
    {
        std::vector<ulmora::ScriptedBackend::Call> found;
        for (const auto& call : backend->calls())
            if (call.operation == operation)
                found.push_back(call);
        return found;
    }

    // The page has to be the active window before keys and focus are tested, as Qt gives the
    // keyboard focus to a widget of the active window, and the end of an edit depends on that
    // focus moving. A failed wait returns from this helper alone, though the test is marked as
    // failed.
    static void showActive(QWidget& page)
    {
        page.show();
        QApplication::setActiveWindow(&page);
        QVERIFY(QTest::qWaitForWindowActive(&page));
    }

private slots:
    // The order matters: the data and settings paths are redirected first, then the organisation
    // and application names are set, and the resource handler is created last, so that what it
    // looks up on creation is found under the redirected paths.
    void initTestCase()
    {
        // Run by hand, outside the suite's private home, the test keeps off the user's own results
        // and settings: it clears the result history.
        if (qEnvironmentVariableIsEmpty("CORVENTA_TEST_TMP")) {
            QVERIFY(privateHome.isValid());
            // QStandardPaths takes the user's data directory from this variable on Linux.
            // QSettings::setPath() below does the same for the settings, and it affects QSettings
            // objects created after the call, not earlier ones.
            qputenv("XDG_DATA_HOME", QFile::encodeName(privateHome.filePath("data")));
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, privateHome.filePath("config"));
        }
        // A QSettings object made without arguments, as in the privacy tests, finds its storage
        // through these two names. The application name also selects the product whose page is
        // built, which is why tests that change it set this value again.
        QCoreApplication::setOrganizationName("NorvaneLtd");
        QCoreApplication::setApplicationName("Corventa");
        // Tests close pages and dialogs all the time. With Qt's default, the last window to close
        // would quit the running event loop with code 0, and readPrivacy() would return neither of
        // the codes its rows expect.
        QApplication::setQuitOnLastWindowClosed(false);
        handler(); // loads the dictionary
    }

    void init()
    {
        // A new object for each row, so scripted refusals, recorded calls and a stored user of an
        // earlier row are gone. It also takes over from a backend that the previous test had put
        // in place.
        backend = std::make_shared<ulmora::ScriptedBackend>();
        ulmora::Services::instance().setBackend(backend);
    }

    // Each row names a widget, the property read from it and the text expected after the change of
    // language. The row's tag is the widget's name where the table is built from key pairs.
    void localize_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("shown");
        const QString text = "text", placeholder = "placeholderText";
        // Widget and dictionary key. The test language gives every string as its own key in angle
        // brackets, so loginButton with the key "Login" has to show "<Login>", and a widget tied
        // to the wrong key shows which key it took. The two switches expect the off text because
        // no user is stored and nothing has been switched on.
        const std::pair<const char*, const char*> keyed[] = {
            {"titleLabel", "TabSettings"},
            {"userLabel", "User"},
            {"loginButton", "Login"},
            {"registerButton", "Register"},
            {"submitButton", "Register"},
            {"registerCloseButton", "Close"},
            {"followUsCloseButton", "Close"},
            {"registerTitleLabel", "RegistrationForm"},
            {"registerLabel", "FillTheForm"},
            {"rememberMeLabel", "RememberMe"},
            {"informationTitleLabel", "NotRegisteredSectionTitle"},
            {"informationLabel", "NotRegisteredSectionBody"},
            {"followUsButton", "FollowUs"},
            {"followUsTitleLabel", "FollowUs"},
            {"readLicenseButton", "ReadLicense"},
            {"readPrivacyButton", "ReadPrivacy"},
            {"clearResultHistoryButton", "ClearResultHistory"},
            {"whatIsThisProductLabel", "FollowUsSectionBody"},
            {"contactusButton", "ContactUs"},
            {"customResLabel", "SetOnscrResolution"},
            {"customResHeightLabel", "Height"},
            {"customResWidthLabel", "Width"},
            {"customResCheckButton", "SwitchStateOff"},
            {"rememberCheckButton", "SwitchStateOff"}};
        for (const auto& [widget, key] : keyed)
            QTest::newRow(widget) << widget << text << QString("<%1>").arg(key);
        const std::pair<const char*, const char*> placeholders[] = {
            {"userLineEdit", "Username"},          {"registerUserLineEdit", "Username"},
            {"passLineEdit", "Password"},
            {"registerPassLineEdit1", "RegisterPassword"},
            {"registerPassLineEdit2", "RegisterPasswordAgain"},
            {"registerEmailLineEdit", "Email"}};
        for (const auto& [widget, key] : placeholders)
            QTest::newRow(widget) << widget << placeholder << QString("<%1>").arg(key);
        // The greeting is the translated word, a space and the user name. Nobody is logged in
        // here, so the name is empty and the space stays at the end.
        QTest::newRow("loggedInLabel") << "loggedInLabel" << text << "<Welcome> ";
        QTest::newRow("product name, untranslated") << "productLinkButton" << text << "Corventa";
        QTest::newRow("maker's domain, untranslated") << "orgLinkButton" << text << "www.norvane.example";
        QTest::newRow("invisible twin keeps the form's text") << "followUsHiddenButton" << text << "Close";
    }

    // The page built in English shows another language's texts once it is localized again.
    void localize()
    {
        QFETCH(QString, widget);
        QFETCH(QString, property);
        QFETCH(QString, shown);
        OptionsPage page;
        // Read before the change, to prove that the row names a property that held a text from the
        // start; a misspelt property name would give an invalid QVariant and thus an empty string.
        const QString english = child(page, widget)->property(qPrintable(property)).toString();
        QVERIFY(!english.isEmpty());

        // The brackets are written as &lt; and &gt; because the dictionary is XML: "&lt;User&gt;"
        // is read back as "<User>". Any key that a row above expects must be in this list.
        QString xml = "<resources>";
        for (const char* key : {"TabSettings", "User", "Username", "Password", "RegisterPassword",
                                "RegisterPasswordAgain", "Email", "Login", "Register",
                                "Close", "RegistrationForm", "FillTheForm", "RememberMe",
                                "NotRegisteredSectionTitle", "NotRegisteredSectionBody", "FollowUs",
                                "ReadLicense", "ReadPrivacy", "ClearResultHistory", "FollowUsSectionBody",
                                "ContactUs", "Welcome", "SetOnscrResolution", "Height", "Width",
                                "SwitchStateOn", "SwitchStateOff"})
            xml += QString("<string name=\"%1\">&lt;%1&gt;</string>").arg(key);
        QtUI::Dictionary::instance()->load("xx", xml + "</resources>");
        // Changing the language does not by itself reach the page in this test; localize() below
        // makes the page fetch its texts again while "xx" is current.
        QtUI::Dictionary::instance()->setLanguage("xx");
        page.localize();
        // Set back before the comparison, because a failing QCOMPARE leaves the function at once
        // and the shared dictionary would then give "xx" texts to the tests that follow.
        QtUI::Dictionary::instance()->setLanguage("en_GB");
        QCOMPARE(child(page, widget)->property(qPrintable(property)).toString(), shown);
    }

    // A refusal of 0 stands for an accepted log-in, and a positive value is the code the backend
    // is told to answer with. An empty focus means that the row does not check it.
    void login_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("returnIn"); // the field Return is pressed in; else a click
        QTest::addColumn<int>("refusal");      // the service's error code; -1 when nothing is sent
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("focus");
        const QStringList missing{"Missing data|OK"};
        QTest::newRow("both empty: the user name first") << "" << "" << "" << -1 << missing << "userLineEdit";
        QTest::newRow("no password, by Return") << "anna" << "" << "userLineEdit" << -1 << missing << "passLineEdit";
        QTest::newRow("no user name, by Return in the password")
            << "" << "pw" << "passLineEdit" << -1 << missing << "userLineEdit";
        // The name is not trimmed: two blanks count as filled in, are sent as two blanks and
        // appear unchanged in the greeting.
        QTest::newRow("blanks are a user name") << "  " << "pw" << "" << 0 << QStringList() << "";
        QTest::newRow("accepted") << "anna" << "s3cret" << "passLineEdit" << 0 << QStringList() << "";
        QTest::newRow("wrong password") << "anna" << "wrong" << "" << 0x1 << QStringList{"Login failed|Retry"}
                                        << "userLineEdit";
        // A code without any of the refusal bits the page answers opens no box here, yet the
        // manager still reports one network error and the page stays logged out.
        QTest::newRow("unreachable service") << "anna" << "s3cret" << "" << 0x1000 << QStringList() << "";
    }

    void login()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, returnIn);
        QFETCH(int, refusal);
        QFETCH(QStringList, boxes);
        QFETCH(QString, focus);
        // Rows with 0 need no script, because the scripted backend accepts what it has no answer
        // for. The leading :: is required, since the local variable refusal hides the function of
        // the same name.
        if (refusal > 0)
            backend->script("login", ::refusal(refusal));
        OptionsPage page;
        showActive(page);
        child<QLineEdit>(page, "userLineEdit")->setText(user);
        child<QLineEdit>(page, "passLineEdit")->setText(password);
        // Created after the page, because Qt calls the slots of a signal in the order they were
        // connected. A spy connected first would count before the page had handled the answer, and
        // the checks below could run too early.
        QSignalSpy loggedIn(manager(), &QtUI::NetworkManager::loggedIn);
        QSignalSpy failed(manager(), &QtUI::NetworkManager::networkError);

        Boxes answer(boxes.size());
        if (returnIn.isEmpty()) {
            QTest::mouseClick(child(page, "loginButton"), Qt::LeftButton);
        } else {
            child(page, returnIn)->setFocus();
            QTest::keyClick(child(page, returnIn), Qt::Key_Return);
        }
        if (refusal >= 0) {
            // The page's slots run before the spies', so the boxes are done when a spy counts.
            QTRY_COMPARE(loggedIn.count() + failed.count(), 1);
            // One request, with the user name first and the password second, exactly as typed. A
            // press of Return that triggered both the field and the button would show up here as
            // two calls.
            const auto sent = calls("login");
            QCOMPARE(sent.size(), size_t(1));
            QCOMPARE(sent[0].arguments, (std::vector<std::string>{user.toStdString(), password.toStdString()}));
        } else {
            QVERIFY(calls("login").empty());
        }
        QCOMPARE(answer.shown(), boxes);
        if (!focus.isEmpty())
            QCOMPARE(focusName(page), focus);

        // Both -1, nothing sent, and a positive code, refused, leave the page logged out; 0 is the
        // one value that logs in.
        const bool in = refusal == 0;
        QCOMPARE(manager()->storedUserName(), in ? user : QString());
        QCOMPARE(child(page, "loggedInLabel")->isVisible(), in);
        for (const char* name : {"userLineEdit", "passLineEdit", "registerButton"})
            QCOMPARE(child(page, name)->isVisible(), !in);
        QCOMPARE(child<QPushButton>(page, "loginButton")->text(), QString(in ? "Log out" : "Log in"));
        if (in)
            QCOMPARE(child<QLabel>(page, "loggedInLabel")->text(), "Welcome " + user);
        // The fields keep what was typed.
        QCOMPARE(child<QLineEdit>(page, "userLineEdit")->text(), user);
        QCOMPARE(child<QLineEdit>(page, "passLineEdit")->text(), password);
    }

    // The login button has one action at a time, log in or log out, and answers of the manager
    // exchange it. The test counts backend calls to see that an exchange replaces the old action
    // instead of adding to it.
    void logoutShowsTheFieldsAgain()
    {
        OptionsPage page;
        showActive(page);
        child<QLineEdit>(page, "userLineEdit")->setText("anna");
        child<QLineEdit>(page, "passLineEdit")->setText("s3cret");
        QSignalSpy loggedIn(manager(), &QtUI::NetworkManager::loggedIn);
        QSignalSpy loggedOut(manager(), &QtUI::NetworkManager::loggedOut);
        auto* button = child<QPushButton>(page, "loginButton");

        // Two requests before the first answer: two answers, and still one action on the button.
        button->click();
        button->click();
        QTRY_COMPARE(loggedIn.count(), 2);
        // Both clicks were made while the button still meant log in, so there are two log-ins. An
        // action connected once per answer would turn the next click into two log-outs; the counts
        // below, one log-out and still two log-ins, rule that out.
        QCOMPARE(calls("login").size(), size_t(2));
        Boxes none(0);
        button->click();
        QTRY_COMPARE(loggedOut.count(), 1);
        QCOMPARE(calls("logout").size(), size_t(1));
        QCOMPARE(calls("login").size(), size_t(2));
        QVERIFY(none.shown().isEmpty());

        // Logging out clears the login state but not the fields, so the name and password below
        // are still those typed before.
        QVERIFY(!manager()->isLoggedIn());
        QVERIFY(child(page, "loggedInLabel")->isHidden());
        QCOMPARE(child<QLineEdit>(page, "userLineEdit")->text(), QString("anna"));
        QCOMPARE(child<QLineEdit>(page, "passLineEdit")->text(), QString("s3cret"));
        QVERIFY(child(page, "registerButton")->isVisible());
        QCOMPARE(button->text(), QString("Log in"));
        // The third log-in reuses the kept name and password. The log-out count staying at 1 shows
        // that the log-out action was taken off the button.
        button->click();
        QTRY_COMPARE(loggedIn.count(), 3);
        QCOMPARE(calls("logout").size(), size_t(1));
    }

    void storedUserOpensLoggedIn()
    {
        // Shown as typed: a name is never read as markup.
        backend->setStoredUserName("<b>anna</b>");
        // The stored name is set before this line because the page takes its first login state
        // while it is built; no answer from the service is awaited.
        OptionsPage page;
        showActive(page);
        auto* welcome = child<QLabel>(page, "loggedInLabel");
        QVERIFY(welcome->isVisible());
        QCOMPARE(welcome->text(), QString("Welcome <b>anna</b>"));
        // With QLabel's default, automatic detection, the name above would be recognised as rich
        // text and drawn in bold without its tags.
        QCOMPARE(welcome->textFormat(), Qt::PlainText);
        for (const char* name : {"userLineEdit", "passLineEdit", "registerButton"})
            QVERIFY(child(page, name)->isHidden());
        auto* remember = child<QPushButton>(page, "rememberCheckButton");
        QVERIFY(remember->isChecked());
        QCOMPARE(remember->text(), QString("On"));
        auto* button = child<QPushButton>(page, "loginButton");
        QCOMPARE(button->text(), QString("Log out"));
        QSignalSpy loggedOut(manager(), &QtUI::NetworkManager::loggedOut);
        button->click();
        QTRY_COMPARE(loggedOut.count(), 1);
        // The first click on a page that opens logged in has to log out. The constructor must
        // therefore give the button its log-out action, and not rely on a loggedIn answer to do
        // so.
        QVERIFY(calls("login").empty());
        QVERIFY(child(page, "userLineEdit")->isVisible());
        // Remember me is the user's choice, not the login state.
        QVERIFY(remember->isChecked());
    }

    // With "Remember me" left on, ending the manager sends no log-out; switched off, it sends
    // exactly one.
    void rememberMeReachesTheNetworkManager_data()
    {
        QTest::addColumn<bool>("untick");
        QTest::addColumn<int>("logouts");
        QTest::newRow("stored user stays remembered") << false << 0;
        QTest::newRow("unticked: logged out at exit") << true << 1;
    }

    // Leaving the inner block destroys the page before the manager, in that order because the page
    // holds a plain pointer to the manager.
    void rememberMeReachesTheNetworkManager()
    {
        QFETCH(bool, untick);
        QFETCH(int, logouts);
        backend->setStoredUserName("anna");
        {
            OptionsPage page;
            auto* remember = page.findChild<QPushButton*>("rememberCheckButton");
            QVERIFY(remember->isChecked());
            if (untick) {
                remember->click();
                QCOMPARE(remember->text(), QString("Off"));
            }
        }
        // Stands for the end of the program: the manager acts on "Remember me" when it is
        // destroyed, and the count is read directly after it. The next call of instance() gives
        // the later tests a manager again.
        QtUI::NetworkManager::destroyInstance();
        QCOMPARE(static_cast<int>(calls("logout").size()), logouts);
        backend->setStoredUserName("");
    }

    // The fields column lists the entries in the order the form is filled, and fieldsAfter uses
    // the same order. As for the log-in, refusal 0 means accepted.
    void registration_data()
    {
        QTest::addColumn<QStringList>("fields"); // user name, password, its repetition, e-mail
        QTest::addColumn<bool>("byReturn");      // Return in the e-mail field, else Register
        QTest::addColumn<int>("refusal");        // -1 when nothing is sent
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QStringList>("fieldsAfter");
        const QStringList filled{"bob", "Secret1", "Secret1", "bob@example.org"};
        const QStringList missing{"Missing data|OK"};
        const QStringList taken{"Username taken|Retry"};
        QTest::newRow("all empty: the user name first")
            << QStringList{"", "", "", ""} << false << -1 << missing << "registerUserLineEdit"
            << QStringList{"", "", "", ""};
        // Empty fields are looked for before the passwords are compared: "pw" against "" is
        // reported as missing data, not as a mismatch, and the password already typed is kept.
        QTest::newRow("repetition empty") << QStringList{"bob", "pw", "", "bob@example.org"} << false << -1
                                          << missing << "registerPassLineEdit2"
                                          << QStringList{"bob", "pw", "", "bob@example.org"};
        QTest::newRow("e-mail empty, by Return") << QStringList{"bob", "pw", "pw", ""} << true << -1 << missing
                                                 << "registerEmailLineEdit" << QStringList{"bob", "pw", "pw", ""};
        // "Secret1" and "secret1" differ in one letter's case, which is enough. After a mismatch
        // both password fields are emptied and the focus goes to the first of them, while the user
        // name and the e-mail address stay.
        QTest::newRow("passwords differ in letter case")
            << QStringList{"bob", "Secret1", "secret1", "bob@example.org"} << false << -1
            << QStringList{"Passwords do not match|OK"} << "registerPassLineEdit1"
            << QStringList{"bob", "", "", "bob@example.org"};
        QTest::newRow("accepted") << filled << true << 0 << QStringList{"Registration|OK"} << "" << filled;
        QTest::newRow("user name taken") << filled << false << 0x4 << taken << "registerUserLineEdit" << filled;
        QTest::newRow("e-mail taken") << filled << false << 0x8 << QStringList{"E-mail address taken|Retry"}
                                      << "registerEmailLineEdit" << filled;
        QTest::newRow("invalid e-mail") << filled << false << 0x10 << QStringList{"Invalid e-mail address|Retry"}
                                        << "registerEmailLineEdit" << filled;
        // 0x1c holds the bits 0x4, 0x8 and 0x10. They open one box each in this fixed order, and
        // the focus ends where the last box puts it, in the e-mail field.
        QTest::newRow("three refusals in order")
            << filled << false << 0x1c
            << QStringList{"Username taken|Retry", "E-mail address taken|Retry", "Invalid e-mail address|Retry"}
            << "registerEmailLineEdit" << filled;
        // 0x1d is 0x1c with 0x1 added. The log-in refusal is reported last, so the focus leaves
        // the registration form for the user name of the log-in.
        QTest::newRow("every refusal, the login one last")
            << filled << false << 0x1d
            << QStringList{"Username taken|Retry", "E-mail address taken|Retry", "Invalid e-mail address|Retry",
                           "Login failed|Retry"}
            << "userLineEdit" << filled;
        // 0x1004 is 0x1000 + 0x4: the bits are tested one by one, so the 0x4 opens its box
        // although the value as a whole matches no single refusal.
        QTest::newRow("unnamed bits beside a named one") << filled << false << 0x1004 << taken
                                                         << "registerUserLineEdit" << filled;
        QTest::newRow("unreachable service") << filled << false << 0x1000 << QStringList() << "" << filled;
        QTest::newRow("outdated client") << filled << false << 0x2 << QStringList() << "" << filled;
    }

    void registration()
    {
        QFETCH(QStringList, fields);
        QFETCH(bool, byReturn);
        QFETCH(int, refusal);
        QFETCH(QStringList, boxes);
        QFETCH(QString, focus);
        QFETCH(QStringList, fieldsAfter);
        if (refusal > 0)
            backend->script("registerUser", ::refusal(refusal));
        OptionsPage page;
        showActive(page);
        QTest::mouseClick(child(page, "registerButton"), Qt::LeftButton);
        QVERIFY(child(page, "registerPanel")->isVisible());
        // In step with the fields column: names[i] receives fields[i], and the texts are read back
        // in the same order at the end.
        const QStringList names{"registerUserLineEdit", "registerPassLineEdit1", "registerPassLineEdit2",
                                "registerEmailLineEdit"};
        for (int i = 0; i < names.size(); ++i)
            child<QLineEdit>(page, names[i])->setText(fields[i]);
        QSignalSpy succeeded(manager(), &QtUI::NetworkManager::registrationSucceeded);
        QSignalSpy failed(manager(), &QtUI::NetworkManager::networkError);

        Boxes answer(boxes.size());
        if (byReturn) {
            child(page, "registerEmailLineEdit")->setFocus();
            QTest::keyClick(child(page, "registerEmailLineEdit"), Qt::Key_Return);
        } else {
            QTest::mouseClick(child(page, "submitButton"), Qt::LeftButton);
        }
        if (refusal >= 0) {
            QTRY_COMPARE(succeeded.count() + failed.count(), 1);
            const auto sent = calls("registerUser");
            QCOMPARE(sent.size(), size_t(1));
            // The service takes the e-mail address first, then the user name, then the password,
            // which is not the order of the form. The repetition is compared on the page and never
            // sent.
            QCOMPARE(sent[0].arguments, (std::vector<std::string>{fields[3].toStdString(), fields[0].toStdString(),
                                                                   fields[1].toStdString()}));
        } else {
            QVERIFY(calls("registerUser").empty());
        }
        QCOMPARE(answer.shown(), boxes);
        if (!focus.isEmpty())
            QCOMPARE(focusName(page), focus);
        QStringList after;
        for (const QString& name : names)
            after << child<QLineEdit>(page, name)->text();
        QCOMPARE(after, fieldsAfter);
        // Only a successful registration closes the form, and it does not log in.
        QCOMPARE(child(page, "registerPanel")->isVisible(), refusal != 0);
        // Closing the form brings up the resolution panel in its place. A refusal value of -1,
        // nothing sent, counts with the refused ones here: the form stays open.
        QCOMPARE(child(page, "resolutionPanel")->isVisible(), refusal == 0);
        QVERIFY(calls("login").empty());
        QVERIFY(child(page, "loggedInLabel")->isHidden());
    }

    // Both operations go through the same manager as the page's own requests but are started by
    // other parts of the program.
    void failuresOfOtherRequestsShowNothing_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("start-up handshake") << "handshake";
        QTest::newRow("test descriptor") << "startTest";
    }

    void failuresOfOtherRequestsShowNothing()
    {
        QFETCH(QString, operation);
        // 0x1d carries all four refusal bits, so a page that took this answer for its own would
        // open four boxes. It has to tell the requests apart by their id, since the code alone
        // looks like a refused registration.
        backend->script(operation.toStdString(), ::refusal(0x1d));
        backend->script("login", ::refusal(0x1));
        OptionsPage page;
        showActive(page);
        QSignalSpy failed(manager(), &QtUI::NetworkManager::networkError);
        {
            Boxes none(0);
            if (operation == "handshake")
                manager()->handshake();
            else
                manager()->onDescriptorQueryReceived("cl_fft");
            // The manager does announce the failure, and waiting for it proves that the page had
            // its chance to react before the empty list is checked.
            QTRY_COMPARE(failed.count(), 1);
            QCOMPARE(none.shown(), QStringList());
        }
        // The page's own request is still answered.
        child<QLineEdit>(page, "userLineEdit")->setText("anna");
        child<QLineEdit>(page, "passLineEdit")->setText("wrong");
        Boxes refused(1);
        QTest::mouseClick(child(page, "loginButton"), Qt::LeftButton);
        // The spy has counted since before the first failure, so the refused log-in is its second
        // entry.
        QTRY_COMPARE(failed.count(), 2);
        QCOMPARE(refused.shown(), QStringList{"Login failed|Retry"});
    }

    // Several requests wait at once here, so the page has to match answers to its requests by id,
    // whatever their order or outcome.
    void ownFailuresAmongOthers_data()
    {
        // The service stand-in's faults, and the requests in the order they are queued: a
        // descriptor or handshake of someone else, or the page's own "login:<password>" and
        // "register" (of the name already taken); all queued before the first answer.
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("loggedIn");
        const QString refused = "Login failed|Retry";
        QTest::newRow("failing descriptor ahead of a refused log-in")
            << QByteArray("startTest=0x1000") << QStringList{"descriptor", "login:wrong"} << QStringList{refused}
            << false;
        QTest::newRow("failing descriptor between two refused log-ins")
            << QByteArray("startTest=0x1000") << QStringList{"login:wrong", "descriptor", "login:wrong"}
            << QStringList{refused, refused} << false;
        QTest::newRow("failing descriptor after a refused log-in")
            << QByteArray("startTest=0x1000") << QStringList{"login:wrong", "descriptor"} << QStringList{refused}
            << false;
        // The handshake fails with the four refusal bits set while the page's own log-in succeeds:
        // no box may appear, and the log-in has to go through. "s3cret!" is the password
        // registered at the start of the test.
        QTest::newRow("refusal bits of a failing handshake ahead of a log-in")
            << QByteArray("handshake=0x1d") << QStringList{"handshake", "login:s3cret!"} << QStringList() << true;
        // The name and the address are both taken, so one refused registration opens two boxes;
        // with the log-in refused after it, that makes three boxes from two failures of the page's
        // own.
        QTest::newRow("failing descriptor between a refused registration and log-in")
            << QByteArray("startTest=0x1000") << QStringList{"register", "descriptor", "login:wrong"}
            << QStringList{"Username taken|Retry", "E-mail address taken|Retry", refused} << false;
        // "ended": the request ahead has ended on its worker, its answers not yet delivered.
        QTest::newRow("descriptor queued after a refused log-in ended, before its answer")
            << QByteArray("startTest=0x1000") << QStringList{"login:wrong", "ended", "descriptor"}
            << QStringList{refused} << false;
        QTest::newRow("refused log-in queued after a failing descriptor ended, before its answer")
            << QByteArray("startTest=0x1000") << QStringList{"descriptor", "ended", "login:wrong"}
            << QStringList{refused} << false;
    }

    // Through the real manager and the service stand-in, whose faults come from the environment.
    void ownFailuresAmongOthers()
    {
        QFETCH(QByteArray, faults);
        QFETCH(QStringList, requests);
        QFETCH(QStringList, boxes);
        QFETCH(bool, loggedIn);
        QTemporaryDir output;
        // The faults are written as operation=code. The variable is set for the initialize() call
        // alone and removed right after it, so that later tests start their service without
        // faults.
        qputenv("CORVENTA_ULMORA_FAULTS", faults);
        ulmora::Services::instance().setBackend(nullptr);
        QVERIFY(ulmora::Services::instance().initialize(output.path().toStdString(), output.path().toStdString(), "",
                                                        ulmora::Proxy()));
        qunsetenv("CORVENTA_ULMORA_FAULTS");
        // Registers directly with the service, not through the page, so the account exists before
        // the page is built. The requests can then log in with the right password, and the page's
        // "register" meets a name and an address already taken.
        QVERIFY(ulmora::Services::instance().registerUser("anna@example.org", ulmora::Credentials("anna", "s3cret!"))
                    .good());

        OptionsPage page;
        showActive(page);
        child<QLineEdit>(page, "userLineEdit")->setText("anna");
        child<QLineEdit>(page, "registerUserLineEdit")->setText("anna");
        child<QLineEdit>(page, "registerPassLineEdit1")->setText("pw");
        child<QLineEdit>(page, "registerPassLineEdit2")->setText("pw");
        child<QLineEdit>(page, "registerEmailLineEdit")->setText("anna@example.org");
        QSignalSpy ended(manager(), &QtUI::NetworkManager::requestFinished);
        QSignalSpy failed(manager(), &QtUI::NetworkManager::networkError);

        Boxes answer(boxes.size());
        // Network errors expected from all requests, not from the page's alone. For "descriptor"
        // followed by "login:wrong" there are two requests queued and two failures, but one box.
        int failures = 0;
        int queued = 0;
        for (const QString& request : requests) {
            if (request == "ended") {
                // The workers are child threads of the manager. QThread::wait() blocks this thread
                // without running its event loop, so a worker ends while its answer remains
                // queued; the next request then starts between the end of the previous one and its
                // delivery.
                for (QThread* thread : manager()->findChildren<QThread*>())
                    QVERIFY(thread->wait(5000));
                continue;
            }
            ++queued;
            if (request == "descriptor") {
                manager()->onDescriptorQueryReceived("cl_fft");
                ++failures;
            } else if (request == "handshake") {
                manager()->handshake();
                ++failures;
            } else if (request == "register") {
                child<QPushButton>(page, "submitButton")->click();
                ++failures;
            } else {
                // The part after the first colon. It is typed in just before the click, because
                // two log-ins in one row may need different passwords and the page reads the field
                // when the button is clicked.
                const QString password = request.section(':', 1);
                child<QLineEdit>(page, "passLineEdit")->setText(password);
                child<QPushButton>(page, "loginButton")->click();
                failures += password == "wrong" ? 1 : 0;
            }
        }
        // Each queued request ends with one requestFinished, whether it succeeded or failed.
        // Waiting for that number shows that no answer is outstanding when the boxes are counted.
        QTRY_COMPARE(ended.count(), queued);
        QCOMPARE(failed.count(), failures);
        QCOMPARE(answer.shown(), boxes);
        QCOMPARE(manager()->isLoggedIn(), loggedIn);
        QCOMPARE(child(page, "loggedInLabel")->isVisible(), loggedIn);
        if (!loggedIn)
            QCOMPARE(focusName(page), QString("userLineEdit"));
        // Ends the session that this row opened with the service, so that no logged-in user is
        // left for what runs next.
        if (loggedIn)
            QVERIFY(ulmora::Services::instance().logout().good());
    }

    // The whole account road against the service stand-in of this machine.
    void accountAgainstTheLocalService()
    {
        // Holds the accounts of the local service. It is declared first and so destroyed last,
        // after the other local objects that might use it.
        QTemporaryDir output;
        auto local = std::make_shared<ulmora::LocalBackend>();
        QVERIFY(local->initialize(output.path().toStdString(), ""));
        ulmora::Services::instance().setBackend(local);
        QSignalSpy answered(manager(), &QtUI::NetworkManager::networkError);
        QSignalSpy registered(manager(), &QtUI::NetworkManager::registrationSucceeded);
        QSignalSpy loggedIn(manager(), &QtUI::NetworkManager::loggedIn);
        QSignalSpy loggedOut(manager(), &QtUI::NetworkManager::loggedOut);
        // On the heap because the test deletes this page and builds a second one to imitate a new
        // start. The lambda below captures the pointer by reference, so it would follow such an
        // exchange.
        auto* page = new OptionsPage;
        showActive(*page);
        auto type = [&page](const char* name, const QString& text) { child<QLineEdit>(*page, name)->setText(text); };

        QTest::mouseClick(child(*page, "registerButton"), Qt::LeftButton);
        type("registerUserLineEdit", "anna");
        type("registerPassLineEdit1", "s3cret!");
        type("registerPassLineEdit2", "s3cret!");
        type("registerEmailLineEdit", "anna@example.org");
        {
            Boxes answer(1);
            QTest::mouseClick(child(*page, "submitButton"), Qt::LeftButton);
            QTRY_COMPARE(registered.count(), 1);
            QCOMPARE(answer.shown(), QStringList{"Registration|OK"});
        }
        // The form opens again with the earlier entries, since a successful registration leaves
        // them in place. Submitting them unchanged therefore asks for a name and an address that
        // now exist.
        QTest::mouseClick(child(*page, "registerButton"), Qt::LeftButton);
        {
            Boxes answer(2);
            QTest::mouseClick(child(*page, "submitButton"), Qt::LeftButton);
            QTRY_COMPARE(answered.count(), 1);
            QCOMPARE(answer.shown(), (QStringList{"Username taken|Retry", "E-mail address taken|Retry"}));
            QCOMPARE(focusName(*page), QString("registerEmailLineEdit"));
        }
        QTest::mouseClick(child(*page, "registerCloseButton"), Qt::LeftButton);

        type("userLineEdit", "anna");
        // Differs from the registered password in the case of its first letter, which the service
        // must refuse.
        type("passLineEdit", "S3cret!");
        {
            Boxes answer(1);
            QTest::mouseClick(child(*page, "loginButton"), Qt::LeftButton);
            // The spy counts errors of the whole test: the first was the refused registration,
            // this is the second.
            QTRY_COMPARE(answered.count(), 2);
            QCOMPARE(answer.shown(), QStringList{"Login failed|Retry"});
            QCOMPARE(focusName(*page), QString("userLineEdit"));
        }
        type("passLineEdit", "s3cret!");
        QTest::keyClick(child(*page, "passLineEdit"), Qt::Key_Return);
        QTRY_COMPARE(loggedIn.count(), 1);
        QCOMPARE(manager()->storedUserName(), QString("anna"));
        QCOMPARE(child<QLabel>(*page, "loggedInLabel")->text(), QString("Welcome anna"));

        // The next start finds the user logged in.
        delete page;
        // Nothing is typed into this page. Its greeting and its ticked "Remember me" can come
        // solely from what the service and the manager kept after the first page was deleted.
        page = new OptionsPage;
        QVERIFY(child<QPushButton>(*page, "rememberCheckButton")->isChecked());
        QCOMPARE(child<QLabel>(*page, "loggedInLabel")->text(), QString("Welcome anna"));
        QTest::mouseClick(child(*page, "loginButton"), Qt::LeftButton);
        QTRY_COMPARE(loggedOut.count(), 1);
        QVERIFY(!manager()->isLoggedIn());
        // This page was never shown, so isVisible() would be false for any of its widgets and
        // prove nothing. isVisibleTo() tells whether the label would be seen if the page were
        // shown.
        QVERIFY(!child(*page, "loggedInLabel")->isVisibleTo(page));
        delete page;
        // Takes the local service out of use before its directory is deleted at the end of this
        // function.
        ulmora::Services::instance().setBackend(backend);
    }

    // The exit code 1 is readPrivacy()'s own, for a step that did not end the event loop.
    // Accepting for the first time opens a second dialog about the restart, which is why that row
    // needs two answers.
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
        // The acceptance is kept in the settings and outlives a row, so each row sets its starting
        // state explicitly instead of relying on the order of the rows.
        if (acceptedBefore)
            handler()->setAccepted("privacy");
        else
            QSettings().remove("privacy");
        OptionsPage page;
        // Exactly the answers of the row, without the spares that Boxes adds; done() and errors()
        // tell whether the dialogs followed that script.
        ModalAnswer answer(answers);
        QCOMPARE(readPrivacy(page), exitCode);
        QVERIFY2(answer.done(), qPrintable(answer.errors()));
        QStringList seen;
        for (const auto& dialog : answer.seen())
            seen << dialog.windowTitle;
        QCOMPARE(seen, titles);
        // Accepted before, the dialog only informs.
        if (acceptedBefore)
            QCOMPARE(answer.seen()[0].buttons.keys(), QStringList{"acceptButton"});
        // Accepted in the end if it was so before or if this run ended in the restart; a declined
        // dialog must leave it unaccepted.
        QCOMPARE(handler()->isPrivacyAccepted(), acceptedBefore || exitCode == QtUI::RestartExitCode);
    }

    // The privacy acceptance is removed first, so the last check can show that confirming the
    // licence does not count as accepting the privacy terms.
    void licenceIsOnlyShown()
    {
        QSettings().remove("privacy");
        OptionsPage page;
        ModalAnswer answer({"acceptButton"});
        child<QPushButton>(page, "readLicenseButton")->click();
        QVERIFY2(answer.done(), qPrintable(answer.errors()));
        QCOMPARE(answer.seen()[0].windowTitle, QString("General License"));
        QCOMPARE(answer.seen()[0].buttons, (QMap<QString, QString>{{"acceptButton", "OK"}}));
        QVERIFY(!handler()->isPrivacyAccepted());
    }

    void customResolution_data()
    {
        // "on", "off", "w:<keys>", "h:<keys>", "w!" (Return), "w=<text>" (put in at once, as a paste)
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("widthText");
        // The note naming the sides the fields take shows at the end.
        QTest::addColumn<bool>("note");
        QTest::newRow("nothing until switched") << QStringList{} << QStringList{} << "" << false;
        QTest::newRow("edits locked while off") << QStringList{"w:640"} << QStringList{} << "" << false;
        // Both positions of the switch send at once: on sends what the fields hold, here nothing,
        // and off sends (0, 0).
        QTest::newRow("on with empty edits, then off") << QStringList{"on", "off"} << QStringList{"0x0", "0x0"} << ""
                                                       << false;
        // A side below the smallest while it is typed is no side: none is sent.
        QTest::newRow("every keystroke, and the end of the edit")
            << QStringList{"on", "w:1280", "w!"} << QStringList{"0x0", "0x0", "0x0", "128x0", "1280x0", "1280x0"}
            << "1280" << false;
        // After 1920x0 from the last key, the move to the height sends it again, and "1" and "10",
        // both below 16, leave the height 0 and send it twice more. "108" and "1080" follow, then
        // the click on the switch ends the edit and repeats 1920x1080. Off sends 0x0, and on again
        // restores both sides from the fields, which keep their text while locked.
        QTest::newRow("both, off and on again")
            << QStringList{"on", "w:1920", "h:1080", "off", "on"}
            // Each edit also ends when the focus leaves it.
            << QStringList{"0x0", "0x0", "19x0", "192x0", "1920x0", "1920x0", "1920x0", "1920x0", "1920x108",
                           "1920x1080", "1920x1080", "0x0", "1920x1080"}
            << "1920" << false;
        // The minus and the letter change nothing and send nothing, which leaves "1" and then
        // "12". As 12 is below 16, both send 0x0 and the note is showing at the end.
        QTest::newRow("signs and letters are refused") << QStringList{"on", "w:-1a2"}
                                                       << QStringList{"0x0", "0x0", "0x0"} << "12" << true;
        QTest::newRow("group separators are refused") << QStringList{"on", "w:1,280"}
                                                      << QStringList{"0x0", "0x0", "0x0", "128x0", "1280x0"} << "1280"
                                                      << false;
        QTest::newRow("the largest width") << QStringList{"on", "w:8192", "w!"}
                                           << QStringList{"0x0", "0x0", "81x0", "819x0", "8192x0", "8192x0"} << "8192"
                                           << false;
        // A keystroke past the largest side is refused where it is typed: the field shows what
        // is sent, and the note says which sides it takes.
        QTest::newRow("beyond the largest width") << QStringList{"on", "w:8193"}
                                                  << QStringList{"0x0", "0x0", "81x0", "819x0"} << "819" << true;
        // The digits are taken up to 3000; a further zero would make 30000, above 8192, so the
        // remaining seven are refused and send nothing. Return then ends an edit that holds a
        // valid side, which hides the note.
        QTest::newRow("far beyond the largest width, then Return")
            << QStringList{"on", "w:30000000000", "w!"} << QStringList{"0x0", "0x0", "30x0", "300x0", "3000x0", "3000x0"}
            << "3000" << false;
        // 2147483648 is one more than a 32-bit int can hold. Put in as a whole it is refused as a
        // whole, the field stays empty and nothing is sent; the 4096 after it is taken in one step
        // and sent once.
        QTest::newRow("a number beyond the largest at once")
            << QStringList{"on", "w=2147483648", "w=4096"} << QStringList{"0x0", "4096x0"} << "4096" << false;
        // Below the smallest side, the end of the edit makes it the smallest.
        QTest::newRow("below the smallest width") << QStringList{"on", "w:8", "w!"}
                                                  << QStringList{"0x0", "0x0", "16x0", "16x0"} << "16" << false;
        QTest::newRow("below the smallest width, still typed") << QStringList{"on", "w:8"}
                                                               << QStringList{"0x0", "0x0"} << "8" << true;
        // The click on the switch ends the edit first, which makes the side the smallest.
        QTest::newRow("below the smallest height, then off") << QStringList{"on", "h:9", "off"}
                                                             << QStringList{"0x0", "0x0", "0x16", "0x16", "0x0"} << ""
                                                             << false;
    }

    void customResolution()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, sent);
        QFETCH(QString, widthText);
        QFETCH(bool, note);
        OptionsPage page;
        showActive(page);
        // The compute product opens with the follow-us panel; closing the registration form
        // brings the resolution panel.
        QTest::mouseClick(child(page, "registerButton"), Qt::LeftButton);
        // Both panel clicks come before the spy is created, so that the recorded list starts with
        // the row's first step.
        QTest::mouseClick(child(page, "registerCloseButton"), Qt::LeftButton);
        QSignalSpy spy(&page, &OptionsPage::sendCustomRes);
        auto* switchButton = child<QPushButton>(page, "customResCheckButton");
        QVERIFY(switchButton->isVisible());
        auto* width = child<QLineEdit>(page, "customResWidthEdit");
        auto* height = child<QLineEdit>(page, "customResHeightEdit");
        for (const QString& step : steps) {
            if (step == "on" || step == "off") {
                QTest::mouseClick(switchButton, Qt::LeftButton);
                QCOMPARE(switchButton->isChecked(), step == "on");
            } else {
                // Any step that is neither "on" nor "off" names its field by its first letter.
                // Setting the focus also ends an edit in the other field, which sends a resolution
                // of its own; the expected lists include that.
                QLineEdit* edit = step.startsWith('w') ? width : height;
                edit->setFocus();
                if (step.endsWith('!'))
                    QTest::keyClick(edit, Qt::Key_Return);
                else if (step.at(1) == '=')
                    edit->insert(step.mid(2));
                else
                    QTest::keyClicks(edit, step.mid(2));
            }
        }
        QStringList got;
        for (const auto& args : spy)
            got << QString("%1x%2").arg(args[0].toInt()).arg(args[1].toInt());
        QCOMPARE(got, sent);
        QCOMPARE(width->text(), widthText);
        const bool on = switchButton->isChecked();
        QCOMPARE(switchButton->text(), QString(on ? "On" : "Off"));
        // The switch locks the container as well as the two edits, and the state of all three has
        // to follow it after any sequence of steps.
        for (const char* name : {"customResWidget", "customResWidthEdit", "customResHeightEdit"})
            QCOMPARE(child(page, name)->isEnabled(), on);
        auto* range = child<QLabel>(page, "customResRangeLabel");
        QCOMPARE(range->isVisible(), note);
        // Compared even while the label is hidden: showing and hiding the note must not alter its
        // text.
        QCOMPARE(range->text(), QString("Each side takes 16 to 8192 pixels."));
    }

    // The application column selects the product. The social links and the maker's page are tried
    // for the compute product, the product page and the mailbox for both.
    void links_data()
    {
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QUrl>("url");
        const QString corventa = "Corventa";
        QTest::newRow("Twitter") << corventa << "twitterButton" << QUrl("https://twitter.com/NorvaneLtd");
        QTest::newRow("LinkedIn") << corventa << "linkedinButton"
                                  << QUrl("https://www.linkedin.com/company/norvane-ltd");
        QTest::newRow("YouTube") << corventa << "youtubeButton" << QUrl("https://www.youtube.com/c/NorvaneLtd");
        QTest::newRow("Vimeo") << corventa << "vimeoButton" << QUrl("https://vimeo.com/norvane");
        QTest::newRow("Google+") << corventa << "gplusButton" << QUrl("https://plus.google.com/+NorvaneLtd");
        QTest::newRow("Facebook") << corventa << "facebookButton" << QUrl("https://www.facebook.com/NorvaneLtd");
        QTest::newRow("maker") << corventa << "orgLinkButton" << QUrl("https://www.norvane.example/");
        QTest::newRow("product") << corventa << "productLinkButton" << QUrl("https://www.corventa.example/");
        QTest::newRow("help mailbox") << corventa << "contactusButton" << QUrl("mailto:help@corventa.example");
        QTest::newRow("the graphics sibling's product") << "Lumetrik" << "productLinkButton"
                                                        << QUrl("https://www.lumetrik.example/");
        QTest::newRow("the graphics sibling's mailbox") << "Lumetrik" << "contactusButton"
                                                        << QUrl("mailto:help@lumetrik.example");
    }

    void links()
    {
        QFETCH(QString, application);
        QFETCH(QString, button);
        QFETCH(QUrl, url);
        QCoreApplication::setApplicationName(application);
        UrlCatcher catcher;
        // Both schemes are caught, so that no click starts a real browser or mail program on the
        // machine that runs the test.
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        QDesktopServices::setUrlHandler("mailto", &catcher, "open");
        {
            OptionsPage page;
            showActive(page);
            // The compute product opens with this panel already showing and its button hidden; for
            // the graphics sibling the panel has to be opened first.
            if (!child(page, "followUsPanel")->isVisible())
                QTest::mouseClick(child(page, "followUsButton"), Qt::LeftButton);
            QVERIFY(child(page, button)->isVisible());
            QTest::mouseClick(child(page, button), Qt::LeftButton);
            if (button == "productLinkButton")
                QCOMPARE(child<QPushButton>(page, button)->text(), application);
        }
        // The handlers refer to the catcher, a local object, and are removed while it still
        // exists. The comparison comes last, because a failure there leaves the function at once
        // and would skip this restoring.
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("mailto");
        QCoreApplication::setApplicationName("Corventa");
        QCOMPARE(catcher.urls, QList<QUrl>{url});
    }

    // The steps build on one another within a row: each click starts from the panel that the step
    // before it left open.
    void sidePanels_data()
    {
        QTest::addColumn<QString>("application");
        // Each step: the button clicked ("" for the start), then the side panels shown after it:
        // R resolution, F follow-us, G registration.
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("compute product: follow-us open beside the account")
            << "Corventa"
            << QStringList{":F", "registerButton:G", "registerCloseButton:R", "registerButton:G",
                           "registerCloseButton:R"};
        // Follow-us and registration replace each other directly, without the resolution panel in
        // between, while closing either of them returns to the resolution panel.
        QTest::newRow("graphics sibling: resolution first")
            << "Lumetrik"
            << QStringList{":R", "followUsButton:F", "followUsCloseButton:R", "registerButton:G",
                           "followUsButton:F", "registerButton:G", "registerCloseButton:R"};
    }

    void sidePanels()
    {
        QFETCH(QString, application);
        QFETCH(QStringList, steps);
        // The page chooses its product while it is built, so the name is needed during the
        // constructor alone. It is set back before the first check, where a failure could leave
        // the function.
        QCoreApplication::setApplicationName(application);
        OptionsPage page;
        QCoreApplication::setApplicationName("Corventa");
        showActive(page);
        const bool compute = application == "Corventa";
        // In the compute product the follow-us panel belongs to the opening layout, so there is no
        // button to open it and its close button is disabled.
        QCOMPARE(child(page, "followUsButton")->isVisible(), !compute);
        QCOMPARE(child(page, "followUsCloseButton")->isEnabled(), !compute);
        for (const QString& step : steps) {
            const QString button = step.section(':', 0, 0);
            if (!button.isEmpty())
                QTest::mouseClick(child(page, button), Qt::LeftButton);
            const std::pair<const char*, char> panels[] = {
                {"resolutionPanel", 'R'}, {"followUsPanel", 'F'}, {"registerPanel", 'G'}};
            QString shown;
            // The marks of all visible panels are joined, so two panels open at once would give
            // "RF" or the like and fail against the single expected letter.
            for (const auto& [name, mark] : panels)
                if (child(page, name)->isVisible())
                    shown += mark;
            QCOMPARE(shown, step.section(':', 1));
        }
    }

    // Tab reaches only what a user sees: no button drawn in the colour of its bar, in either
    // product and with either side panel open.
    void everyTabStopIsSeen_data()
    {
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("button");
        QTest::newRow("compute product") << "Corventa" << "";
        QTest::newRow("compute product, registration open") << "Corventa" << "registerButton";
        QTest::newRow("graphics sibling, follow-us open") << "Lumetrik" << "followUsButton";
        QTest::newRow("graphics sibling, registration open") << "Lumetrik" << "registerButton";
    }

    void everyTabStopIsSeen()
    {
        QFETCH(QString, application);
        QFETCH(QString, button);
        QCoreApplication::setApplicationName(application);
        OptionsPage page;
        QCoreApplication::setApplicationName("Corventa");
        page.resize(1280, 688);
        showActive(page);
        if (!button.isEmpty())
            QTest::mouseClick(child(page, button), Qt::LeftButton);
        const QList<QWidget*> stops = testsupport::tabStops(&page);
        // Guards the next check: if no tab stops were found at all, the list of unseen ones would
        // be empty as well and the test would pass without having looked at anything.
        QVERIFY(stops.size() > 5);
        const QStringList unseen = testsupport::unseenTabStops(&page);
        QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(", ")));
    }

    // The page is 1440 wide. With a panel beside the settings the two halves are 720 + 720;
    // without one the settings take all 1440 and divide them between their own two panels, again
    // 720 each.
    void columnsShareTheWidth_data()
    {
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QStringList>("widths"); // "name=width"
        QTest::newRow("follow-us beside the settings")
            << "Corventa" << "" << QStringList{"settingsWidget=720", "followUsPanel=720"};
        QTest::newRow("registration beside the settings")
            << "Corventa" << "registerButton" << QStringList{"settingsWidget=720", "registerPanel=720"};
        QTest::newRow("settings alone") << "Lumetrik" << ""
                                        << QStringList{"settingsWidget=1440", "settingPanel=720",
                                                       "resolutionPanel=720"};
    }

    // Also leaves pictures of the page in $OPTIONS_PAGE_SHOTS, when set, for a person to look at.
    void columnsShareTheWidth()
    {
        QFETCH(QString, application);
        QFETCH(QString, open);
        QFETCH(QStringList, widths);
        QCoreApplication::setApplicationName(application);
        OptionsPage page;
        QCoreApplication::setApplicationName("Corventa");
        page.resize(1440, 767);
        showActive(page);
        if (!open.isEmpty())
            QTest::mouseClick(child(page, open), Qt::LeftButton);
        // A change of panel makes Qt post a layout request instead of laying out at once. Handling
        // the pending events first means that the widths below are those of the new arrangement.
        QApplication::processEvents();
        for (const QString& entry : widths)
            QCOMPARE(child(page, entry.section('=', 0, 0))->width(), entry.section('=', 1).toInt());
        // The two separator lines keep their fixed heights of one and two pixels whatever the
        // panels do with the space.
        QCOMPARE(child(page, "bottomLine1")->height(), 1);
        QCOMPARE(child(page, "bottomLine2")->height(), 2);
        // One PNG file per row, named after the row's tag with its blanks replaced: "settings
        // alone" becomes settings_alone.png.
        const QString shots = qEnvironmentVariable("OPTIONS_PAGE_SHOTS");
        if (!shots.isEmpty())
            QVERIFY(page.grab().save(QDir(shots).filePath(QString(QTest::currentDataTag()).replace(' ', '_') + ".png")));
    }

    // Above a ratio of 1 the page gives these widgets a style sheet with the larger picture; at 1
    // it sets none, and the form's own pictures remain. Each run checks the branch that its screen
    // or scale factor leads to.
    void picturesFollowThePixelRatio()
    {
        OptionsPage page;
        // A second run of this test sets QT_SCALE_FACTOR=2.
        if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2")
            QCOMPARE(page.devicePixelRatioF(), 2.0);
        const bool retina = page.devicePixelRatioF() > 1.0;
        const std::pair<const char*, const char*> pictures[] = {
            {"logoLabel", "retina_logo.png"},
            {"orgLogoLabel", "retina_org_logo.png"},
            {"twitterButton", "retina_social_twitter.png"},
            {"facebookButton", "retina_social_facebook.png"},
            {"linkedinButton", "retina_social_linkedin.png"},
            {"youtubeButton", "retina_social_youtube.png"},
            {"vimeoButton", "retina_social_vimeo.png"},
            {"gplusButton", "retina_social_gplus.png"}};
        for (const auto& [name, picture] : pictures) {
            const QString style = child(page, name)->styleSheet();
            QCOMPARE(style.isEmpty(), !retina);
            if (retina) {
                // The rule is bound to the widget's own object name, which keeps the picture from
                // being inherited by child widgets. The last check finds the picture in the
                // compiled-in resources, where a wrong path in a style sheet would otherwise just
                // leave the widget without an image.
                QVERIFY2(style.contains(QString("#%1").arg(name)), qPrintable(style));
                QVERIFY2(style.contains(QString("url(:/%1)").arg(picture)), qPrintable(style));
                QVERIFY(QFile::exists(QString(":/") + picture));
            }
        }
    }

    // Closing the dialog with Escape has to count as a refusal, since the removal cannot be
    // undone.
    void clearHistory_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("confirmed") << "acceptButton" << true;
        QTest::newRow("cancelled") << "rejectButton" << false;
        QTest::newRow("closed with Escape") << ModalAnswer::EscapeKey << false;
    }

    void clearHistory()
    {
        QFETCH(QString, answer);
        QFETCH(bool, cleared);
        const QString results = handler()->resultsPath();
        writeSession(results, "2014-05-06_14-03-27");
        writeSession(results, "2015-01-01_10-00-00");
        // Context object of the connection below: when it is destroyed at the end of the row, the
        // connection ends too, and later history signals of the shared handler no longer reach
        // this row's vector.
        QObject receiver;
        std::vector<std::vector<std::string>> history;
        connect(handler(), &QtUI::ResourceHandler::sendResultHistoryEntries, &receiver,
                [&history](const std::vector<std::string>& entries) { history.push_back(entries); });
        // Answers with one signal before it returns, as the count checked directly after it
        // requires. The two sessions written above are its two entries.
        handler()->loadResultHistory();
        QCOMPARE(history.size(), size_t(1));
        QCOMPARE(history[0].size(), size_t(2));

        OptionsPage page;
        QSignalSpy deleted(&page, &OptionsPage::resultsDeleted);
        ModalAnswer modal({answer});
        // The click returns after the confirmation has been answered, so the dialog can be
        // examined at once, while the removal itself may still be running.
        child<QPushButton>(page, "clearResultHistoryButton")->click();
        QVERIFY2(modal.done(), qPrintable(modal.errors()));
        QCOMPARE(modal.seen()[0].windowTitle, QString("Clear result history"));
        QCOMPARE(modal.seen()[0].buttons,
                 (QMap<QString, QString>{{"acceptButton", "OK"}, {"rejectButton", "Cancel"}}));

        // The sessions go away from the window's thread: the click returns before they are gone,
        // and the button waits for them.
        auto* button = child<QPushButton>(page, "clearResultHistoryButton");
        QCOMPARE(deleted.count(), 0);
        QCOMPARE(history.size(), size_t(1));
        QCOMPARE(button->isEnabled(), !cleared);
        if (cleared)
            QVERIFY(deleted.wait(20000));
        // Time for signals that should not come: a second resultsDeleted after a confirmed
        // clearing, or any at all after a cancelled one, would be counted in the next line.
        QTest::qWait(50);
        QCOMPARE(deleted.count(), cleared ? 1 : 0);
        QVERIFY(button->isEnabled());
        QCOMPARE(QDir(results).exists(), !cleared);
        QCOMPARE(QFile::exists(results + "/2015-01-01_10-00-00/cl_fft.json"), !cleared);
        // A confirmed clearing makes the handler report the history a second time, now empty, so
        // that a list showing the old sessions is refreshed. A cancelled one adds no report.
        QCOMPARE(history.size(), size_t(cleared ? 2 : 1));
        if (cleared)
            QVERIFY(history[1].empty());
        // The cancelled rows leave their sessions on disk; removing them here lets the next row
        // start from an empty history.
        QDir(results).removeRecursively();
    }
};

// Creates the QApplication that the widgets need and runs the slots. The moc output is included
// after it because the classes with Q_OBJECT are defined in a source file, not in a header;
// without it their meta-object code would be missing at link time.
QTEST_MAIN(TestOptionsPage)
#include "tst_optionspage.moc"

// Texts of the dictionary and of the data, shown by the real pages and rows: every one must be
// shown as the literal text it is, never as markup, and a picture named in it is never loaded.

#include "comparewidget.h"
#include "descriptionwidget.h"
#include "devicewidget.h"
#include "dictionary.h"
#include "duelwidget.h"
#include "groupwidget.h"
#include "comparepage.h"
#include "homepage.h"
#include "infopage.h"
#include "loadingscreen.h"
#include "mainwindow.h"
#include "messagebox.h"
#include "optionspage.h"
#include "resourcehandler.h"
#include "resultshistoryitemwidget.h"
#include "resultspage.h"
#include "splashscreen.h"

#include "openwatch.h"
#include "scriptedclient.h"

#include <QApplication>
#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Every text holds this, so the labels that show one are found.
const QString kMarker = QStringLiteral("<b>");

using testsupport::OpenWatch;

bool isShownAsMarkup(const QLabel* label)
{
    return label->textFormat() == Qt::RichText
           || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// The labels under the roots that show a text of the test, each measured and painted as the
// screen would; `markup` gets the names of those that show it as markup.
QStringList textLabels(const QList<QWidget*>& roots, QStringList& markup)
{
    QStringList names;
    for (QWidget* root : roots) {
        QList<QLabel*> labels = root->findChildren<QLabel*>();
        if (auto* label = qobject_cast<QLabel*>(root))
            labels.prepend(label);
        for (QLabel* label : labels) {
            if (!label->text().contains(kMarker))
                continue;
            label->sizeHint();
            label->grab();
            names << label->objectName();
            if (isShownAsMarkup(label))
                markup << label->objectName();
        }
    }
    return names;
}

}  // namespace

class DataTextsTest : public QObject
{
    Q_OBJECT

    ScriptedClient client;
    QTemporaryDir dir;
    QString picture;

private slots:
    void initTestCase();
    void everyDataTextIsShownAsItIs_data();
    void everyDataTextIsShownAsItIs();
};

void DataTextsTest::initTestCase()
{
    client.start();

    // Every key of the built-in English gets a text dressed as a page with a picture and a link.
    QVERIFY(dir.isValid());
    picture = dir.filePath(QStringLiteral("picture.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture));
    QtUI::ResourceHandler::instance();
    QString builtin;
    QVERIFY(QtUI::ResourceHandler::readTextFile(QStringLiteral(":/strings_en.xml"), builtin));
    QDomDocument document;
    QVERIFY(document.setContent(builtin));
    QString entries;
    int keys = 0;
    for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString key = e.attribute(QStringLiteral("name"));
        if (key == QLatin1String("testListFile"))
            continue;
        const QString text = kMarker + key + QStringLiteral("</b><img src=\"%1\"><a href=\"https://example.invalid/\">here</a>")
                                                 .arg(picture);
        entries += QStringLiteral("<string name=\"%1\">%2</string>").arg(key.toHtmlEscaped(), text.toHtmlEscaped());
        ++keys;
    }
    QVERIFY(keys > 200);
    QVERIFY(QtUI::Dictionary::instance()->load(QStringLiteral("en"),
                                               QStringLiteral("<resources>") + entries + QStringLiteral("</resources>")));
    QtUI::Dictionary::instance()->setLanguage(QStringLiteral("en_US"));
    QVERIFY(QtUI::translate(QStringLiteral("TabSettings")).startsWith(kMarker));
}

void DataTextsTest::everyDataTextIsShownAsItIs_data()
{
    // Each row builds real widgets and shows texts of the dictionary (and of the data, with the
    // same dress) in them; the labels named must be among those that show such a text.
    QTest::addColumn<QString>("widgets");
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("main window and its pages")
        << "main" << QStringList{"titleLabel", "userLabel", "rememberMeLabel", "informationTitleLabel",
                                 "informationLabel", "customResLabel", "customResHeightLabel", "customResWidthLabel",
                                 "followUsTitleLabel", "whatIsThisProductLabel", "registerTitleLabel", "registerLabel",
                                 "loggedInLabel", "selectorTitleLabel", "sectionTitleLabel", "detailTitleLabel",
                                 "groupLabel", "onscreenLabel", "offscreenLabel", "descriptionLabel",
                                 "deviceNameLabel", "commentLabel"};
    QTest::newRow("splash screen") << "splash" << QStringList{"messageLabel"};
    QTest::newRow("loading screen") << "loading" << QStringList{"testNameLabel", "descriptionLabel"};
    QTest::newRow("description panel") << "description" << QStringList{"descriptionTitleLabel", "descriptionLabel"};
    QTest::newRow("device row") << "device" << QStringList{"deviceNameLabel", "commentLabel"};
    QTest::newRow("group row") << "group" << QStringList{"groupLabel", "onscreenLabel", "offscreenLabel"};
    QTest::newRow("history row") << "history" << QStringList{"majorLabel", "minorLabel"};
    QTest::newRow("compare row") << "compare" << QStringList{"deviceNameLabel", "manufacturerLabel"};
    QTest::newRow("duel row") << "duel" << QStringList{"testNameLabel", "yourMetricLabel", "otherMetricLabel"};
    QTest::newRow("message box") << "box" << QStringList{"qt_msgbox_label"};
}

void DataTextsTest::everyDataTextIsShownAsItIs()
{
    QFETCH(QString, widgets);
    QFETCH(QStringList, labels);
    // A device name, a manufacturer, a test title or a history text from the data.
    const QString data = kMarker + QStringLiteral("data</b><img src=\"%1\">").arg(picture);
    OpenWatch watch(picture);
    QVERIFY(watch.valid());

    std::unique_ptr<QtUI::MainWindow> window;
    std::unique_ptr<QWidget> widget;
    QList<QWidget*> roots;
    QStringList shown;
    QStringList markup;
    if (widgets == "main") {
        window = std::make_unique<QtUI::MainWindow>();
        tfw::TestInfo test;
        test.test_id = "cl_fft";
        test.title = "TestTitle-cl_fft";
        test.group = "GroupTitle-physics";
        test.description = "TestDescription-cl_fft";
        window->homePage()->setConfigs({{data.toStdString(), "CPU", true, ""}, {"V: old", "dGPU", false, "STATUS_OCL10"}});
        window->homePage()->onTestListReceived({test});
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        roots << window.get() << window->homePage() << window->resultsPage() << window->comparePage()
              << window->infoPage() << window->optionsPage();
    } else if (widgets == "splash") {
        window = std::make_unique<QtUI::MainWindow>();
        auto* splash = new SplashScreen(window.get());
        // Only its texts are looked at: its start, due a moment after it is made, would ask for
        // the terms of use in a box that waits for a user, and on a busy machine that moment
        // comes before the look is over.
        splash->hold();
        widget.reset(splash);
    } else if (widgets == "loading") {
        auto* screen = new LoadingScreen;
        screen->setTestName(QStringLiteral("TestTitle-cl_fft"));
        screen->setDescription(QStringLiteral("TestDescription-cl_fft"), {});
        widget.reset(screen);
    } else if (widgets == "description") {
        auto* panel = new DescriptionWidget;
        panel->setTitle(QStringLiteral("TestTitle-cl_fft"));
        panel->setDescription(QStringLiteral("TestDescription-cl_fft"), {});
        widget.reset(panel);
    } else if (widgets == "device") {
        auto* row = new DeviceWidget;
        row->setDeviceName(data.toStdString());
        row->setAvailable(false);
        row->setComment("STATUS_OCL10");
        widget.reset(row);
    } else if (widgets == "group") {
        widget = std::make_unique<GroupWidget>(QStringLiteral("GroupTitle-physics"));
    } else if (widgets == "history") {
        widget = std::make_unique<ResultsHistoryItemWidget>(data, data);
    } else if (widgets == "compare") {
        auto* row = new CompareWidget;
        row->setName(data, data);
        widget.reset(row);
    } else if (widgets == "duel") {
        auto* row = new DuelWidget;
        row->setName(QStringLiteral("TestTitle-cl_fft"));
        row->setMetric(data);
        widget.reset(row);
    } else if (widgets == "box") {
        // The box is looked at while it is open, then closed.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(QApplication::activeModalWidget());
            QWidget* box = QApplication::activeModalWidget();
            shown = textLabels({box}, markup);
            box->close();
        });
        QtUI::showInfoBox(QStringLiteral("ErrorTitle"), QStringLiteral("SyncErrorDialogBody"), QStringLiteral("OK"));
    }
    if (widget) {
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
        roots << widget.get();
    }
    if (!roots.isEmpty())
        shown = textLabels(roots, markup);
    QCoreApplication::processEvents();

    for (const QString& name : labels)
        QVERIFY2(shown.contains(name), qPrintable(name + " shows no text of the test; those that do: " + shown.join(' ')));
    // The picture that a text names is never read.
    QCOMPARE(watch.opens(), 0);
    QVERIFY2(markup.isEmpty(), qPrintable("shown as markup: " + markup.join(' ')));
}

QTEST_MAIN(DataTextsTest)
#include "tst_datatexts.moc"

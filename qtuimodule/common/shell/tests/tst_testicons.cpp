// A test id comes from the synchronised test list and picks the icon of every row that shows
// its test: the test rows of Home, Results and Compare and the duel rows. Whatever the id holds,
// a row shows the built-in picture of that name or none: no picture outside the built-in
// resources is opened, and a row looks and is styled as a row with an id of no picture.

#include "comparepage.h"
#include "dictionary.h"
#include "duelwidget.h"
#include "homepage.h"
#include "mainwindow.h"
#include "resourcehandler.h"
#include "resultspage.h"
#include "testwidget.h"

#include "openwatch.h"
#include "scriptedclient.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// An id that names no built-in picture: what every other id must look like.
const char kNoPicture[] = "cl_no_such_test";

// Each kind of row that shows a test's icon, made for one id.
struct RowKind
{
    const char* name;
    std::function<QWidget*(const QString& id)> make;
};

const RowKind kRowKinds[] = {
    {"selection row",
     [](const QString& id) {
         TestWidget* row = TestWidget::createSelectionRow("TestTitle-cl_fft", "TestDescription-cl_fft", QStringList(), nullptr);
         row->setOnscreenTestId(id.toStdString());
         return row;
     }},
    {"paired selection row, off-screen id",
     [](const QString& id) {
         TestWidget* row = TestWidget::createPairedSelectionRow("TestTitle-cl_fft", "TestDescription-cl_fft", QStringList(), nullptr);
         row->setOffscreenTestId((id + "_off").toStdString());
         return row;
     }},
    {"result row",
     [](const QString& id) {
         TestWidget* row = TestWidget::createResultRow("TestTitle-cl_fft", "TestDescription-cl_fft", QStringList(), nullptr);
         row->setOnscreenTestId(id.toStdString());
         return row;
     }},
    {"compare row",
     [](const QString& id) {
         TestWidget* row = TestWidget::createSelectableRow("TestTitle-cl_fft", "TestDescription-cl_fft", QStringList(), nullptr);
         row->setTestId(id.toStdString());
         return row;
     }},
    {"duel row",
     [](const QString& id) -> QWidget* {
         return DuelWidget::create("TestTitle-cl_fft", id, 120.0, 30.0, 100.0, 25.0, "points", nullptr);
     }},
};

// The style sheet of every widget under a root (the root included), by its path of names.
QMap<QString, QString> styleSheets(QWidget* root)
{
    QMap<QString, QString> sheets;
    const std::function<void(QWidget*, const QString&)> walk = [&](QWidget* widget, const QString& path) {
        sheets.insert(path, widget->styleSheet());
        int index = 0;
        for (QObject* child : widget->children()) {
            if (auto* w = qobject_cast<QWidget*>(child))
                walk(w, path + "/" + w->objectName() + "#" + QString::number(index++));
        }
    };
    walk(root, root->objectName());
    return sheets;
}

// A row shown at a fixed width, as a list holds it.
class Shown
{
public:
    explicit Shown(QWidget* row)
    {
        host.setFixedWidth(760);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(row);
        layout->addStretch();
        this->row = row;
    }
    QWidget host;
    QWidget* row;
};

tfw::TestInfo testOf(const QString& id)
{
    tfw::TestInfo test;
    test.test_id = id.toStdString();
    test.title = "TestTitle-cl_fft";
    test.group = "GroupTitle-physics";
    test.description = "TestDescription-cl_fft";
    return test;
}

}  // namespace

class TestIconsTest : public QObject
{
    Q_OBJECT

    ScriptedClient client;
    QTemporaryDir dir;
    int plantedCount = 0;
    QList<QMap<QString, QString>> referenceSheets;

    // A new picture any style sheet could name: its path without ".png", as the ids name it.
    // Each check has its own, since a picture once read is taken from the pixmap cache.
    QString plant(QString& id);

private slots:
    void initTestCase();
    void noIdReachesAStyleSheet_data();
    void noIdReachesAStyleSheet();
    void noIdReachesAStyleSheetOfThePages_data();
    void noIdReachesAStyleSheetOfThePages();
    void anOrdinaryIdShowsItsBuiltInIcon_data();
    void anOrdinaryIdShowsItsBuiltInIcon();
};

void TestIconsTest::initTestCase()
{
    client.start();
    QtUI::ResourceHandler::instance();

    // The planted pictures are named by absolute paths and from the working folder.
    QVERIFY(dir.isValid());
    QVERIFY(QDir::setCurrent(dir.path()));
}

QString TestIconsTest::plant(QString& id)
{
    const QString name = QStringLiteral("planted%1").arg(++plantedCount);
    const QString path = dir.filePath(name);
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    if (!image.save(path + ".png"))
        qFatal("cannot write %s", qPrintable(path));
    id.replace("%P", path).replace("%R", name);
    return path;
}

void TestIconsTest::noIdReachesAStyleSheet_data()
{
    // "%P" is the planted picture's absolute path, "%R" its path from the working folder, both
    // without ".png", which the rows add.
    QTest::addColumn<QString>("id");
    QTest::newRow("closes the url and adds a rule")
        << "x.png) 0 0 0 0 stretch stretch; } QLabel#testIconLabel { border-image: url(%P";
    QTest::newRow("closes the duel's url and adds a rule")
        << "x.png) stretch stretch 0 0 0 0; } QLabel#testIconLabel { border-image: url(%P";
    QTest::newRow("a path from the working folder")
        << "x.png) 0 0 0 0 stretch stretch; } QLabel#testIconLabel { border-image: url(%R";
    QTest::newRow("a second property after a semicolon") << "x.png); image: url(%P";
    QTest::newRow("a background picture") << "x.png); background-image: url(%P";
    QTest::newRow("a rule for every widget") << "x.png); } QWidget { background-color: red; border-image: url(%P";
    QTest::newRow("double quotes") << "x.png\"); } QLabel { border-image: url(\"%P.png\"); } QLabel { color: url(\"";
    QTest::newRow("single quotes") << "x.png'); } QLabel { border-image: url('%P.png'); } QLabel { color: url('";
    QTest::newRow("a file url") << "x.png); border-image: url(file://%P";
    QTest::newRow("url( in the id") << "url(%P.png)";
    QTest::newRow("an absolute path") << "%P";
    QTest::newRow("out of the resources by parent folders") << "../../../../../../../..%P";
    QTest::newRow("a brace only") << "}";
    QTest::newRow("a semicolon only") << ";";
}

void TestIconsTest::noIdReachesAStyleSheet()
{
    QFETCH(QString, id);
    for (const RowKind& kind : kRowKinds) {
        QString rowId = id;
        const QString planted = plant(rowId);
        testsupport::OpenWatch watch(planted + ".png");
        QVERIFY(watch.valid());
        Shown row(kind.make(rowId));
        Shown reference(kind.make(QString::fromLatin1(kNoPicture)));
        row.host.show();
        reference.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row.host));
        QVERIFY(QTest::qWaitForWindowExposed(&reference.host));
        const QImage shown = row.row->grab().toImage();
        QVERIFY2(watch.opens() == 0, kind.name);
        QCOMPARE(styleSheets(row.row), styleSheets(reference.row));
        QVERIFY2(shown == reference.row->grab().toImage(), kind.name);
    }
}

void TestIconsTest::noIdReachesAStyleSheetOfThePages_data()
{
    noIdReachesAStyleSheet_data();
}

void TestIconsTest::noIdReachesAStyleSheetOfThePages()
{
    QFETCH(QString, id);
    const QString planted = plant(id);
    testsupport::OpenWatch watch(planted + ".png");
    QVERIFY(watch.valid());

    // The list as the resource handler hands it to the pages, with an ordinary test beside.
    const auto pages = [](QtUI::MainWindow& window) {
        return QList<QWidget*>{window.homePage(), window.resultsPage(), window.comparePage()};
    };
    const auto fill = [&](QtUI::MainWindow& window, const QString& testId) {
        const tfw::TestList list{testOf(testId), testOf("cl_fft")};
        window.homePage()->onTestListReceived(list);
        window.resultsPage()->onTestListReceived(list);
        window.comparePage()->onTestListReceived(list);
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    };
    // The pages' sheets with an id of no picture, the same for every row.
    if (referenceSheets.isEmpty()) {
        QtUI::MainWindow reference;
        QVERIFY(fill(reference, QString::fromLatin1(kNoPicture)));
        for (QWidget* page : pages(reference))
            referenceSheets << styleSheets(page);
    }
    QtUI::MainWindow window;
    QVERIFY(fill(window, id));
    int icons = 0;
    for (QWidget* page : pages(window)) {
        // Each icon painted as it is when its list or the duel view is opened.
        for (QLabel* icon : page->findChildren<QLabel*>("testIconLabel")) {
            icon->grab();
            ++icons;
        }
    }
    // Home, Results and Compare list both tests, and the duel view has a row for each.
    QVERIFY2(icons >= 8, qPrintable(QString::number(icons)));
    QCOMPARE(watch.opens(), 0);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(styleSheets(pages(window)[i]), referenceSheets[i]);
}

void TestIconsTest::anOrdinaryIdShowsItsBuiltInIcon_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("picture");
    QTest::newRow("cl_fft") << "cl_fft" << ":/cl_fft.png";
    QTest::newRow("cl_fluid_64k") << "cl_fluid_64k" << ":/cl_fluid_64k.png";
    QTest::newRow("cl_bitcoin") << "cl_bitcoin" << ":/cl_bitcoin.png";
}

void TestIconsTest::anOrdinaryIdShowsItsBuiltInIcon()
{
    QFETCH(QString, id);
    QFETCH(QString, picture);
    for (const RowKind& kind : kRowKinds) {
        Shown row(kind.make(id));
        Shown none(kind.make(QString::fromLatin1(kNoPicture)));
        row.host.show();
        none.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row.host));
        QVERIFY(QTest::qWaitForWindowExposed(&none.host));
        auto* icon = row.row->findChild<QLabel*>("testIconLabel");
        QVERIFY(icon);
        // The built-in picture stretched over the label on the row's white, drawn as a border
        // image draws it.
        QLabel drawn;
        drawn.setFixedSize(icon->size());
        drawn.setStyleSheet(QStringLiteral("QLabel { background-color: #fff; border-image: url(%1) 0 0 0 0 stretch stretch; }").arg(picture));
        const auto pixels = [](QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        QVERIFY2(pixels(icon) == pixels(&drawn), kind.name);
        QVERIFY2(pixels(icon) != pixels(none.row->findChild<QLabel*>("testIconLabel")), kind.name);
    }
}

QTEST_MAIN(TestIconsTest)
#include "tst_testicons.moc"

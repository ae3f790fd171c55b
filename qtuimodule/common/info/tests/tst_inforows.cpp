// The Info tab as the user sees it: the rows made of a machine description, the detail panel
// behind the rows with an arrow, and the battery row's refresh.
#include "infodetailwidget.h"
#include "infopage.h"
#include "infowidget.h"

#include "batterystatus.h"
#include "builtinresources.h"
#include "dictionary.h"
#include "platform/battery/batterysource.h"
#include "scrollwidget.h"
#include "tabstops.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

using QtUI::InfoPage;

namespace {

using Pairs = QList<QPair<QString, QString>>;

// Reads files and resources alike. qFatal() ends the whole run, since without its input no later
// check would mean anything.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// The description that most tests start from; the build supplies the folder as INFO_TEST_DATA.
std::string workstation()
{
    return readFile(QStringLiteral(INFO_TEST_DATA "/workstation.json")).toStdString();
}

// The page with a description merged in; shown (so that its rows have their sizes and clicks
// reach them) unless asked otherwise.
struct Tab
{
    InfoPage page;

    // The page gets its size and is shown before the description arrives, so the rows are added to
    // a visible list, as in the running program. With shown set to false the page stays hidden,
    // which the battery tests use to keep the refresh out of their counts.
    explicit Tab(const std::string& description = workstation(), bool shown = true)
    {
        page.resize(1280, 688);
        if (shown)
            show();
        answer(description);
    }

    void show()
    {
        page.show();
        if (!QTest::qWaitForWindowExposed(&page))
            qFatal("the info page was not shown");
    }

    // Goes in by the same slot as an answer of the service and is merged: keys from before stay,
    // so a test can add a few entries to the workstation. The rows are rebuilt, so row pointers
    // taken earlier must not be used afterwards.
    void answer(const std::string& json)
    {
        page.onSystemInfoUpdateReceived(json);
        // Rows added to a shown list are shown and laid out by posted events.
        QCoreApplication::processEvents();
        // A second round takes up events that handling the first ones may have posted.
        QCoreApplication::processEvents();
    }

    // Two lists are asked for by name: systemInfoScrollWidget holds the rows,
    // systemInfoDetailsScrollWidget the lines of the detail panel.
    ScrollWidget* list(const char* name) { return page.findChild<ScrollWidget*>(name); }

    // Collected anew at each call, because an answer replaces the row widgets. A widget of another
    // class would appear as a null entry, which keeps the positions right.
    QList<InfoWidget*> rows()
    {
        QList<InfoWidget*> found;
        ScrollWidget* scroll = list("systemInfoScrollWidget");
        for (int i = 0; i < scroll->count(); ++i)
            found << qobject_cast<InfoWidget*>(scroll->widgetAt(i));
        return found;
    }

    InfoWidget* row(const QString& kind, int nth = 0)
    {
        // The kind is tested first, so nth falls just on rows of that kind. For row("CL API", 2)
        // it is 2 at the first match, 1 at the second and 0 at the third, which is returned. With
        // too few matches the loop ends and the result is null.
        for (InfoWidget* r : rows()) {
            if (r->kind() == kind && nth-- == 0)
                return r;
        }
        return nullptr;
    }

    // Key and value of each line from top to bottom, read from the labels themselves. Whether the
    // panel is visible is not asked here; detailsShown() tells that.
    Pairs details()
    {
        Pairs found;
        ScrollWidget* scroll = list("systemInfoDetailsScrollWidget");
        for (int i = 0; i < scroll->count(); ++i) {
            QWidget* line = scroll->widgetAt(i);
            found << qMakePair(line->findChild<QLabel*>("keyLabel")->text(),
                               line->findChild<QLabel*>("valueLabel")->text());
        }
        return found;
    }

    // The stretch factors of key and value on the first line of the detail panel.
    QPair<int, int> firstDetailStretch()
    {
        // Takes the first line for granted, so a row must have been clicked and its details filled
        // in before.
        QWidget* line = list("systemInfoDetailsScrollWidget")->widgetAt(0);
        auto* layout = qobject_cast<QBoxLayout*>(line->findChild<QWidget*>("mainWidget")->layout());
        return qMakePair(layout->stretch(layout->indexOf(line->findChild<QLabel*>("keyLabel"))),
                         layout->stretch(layout->indexOf(line->findChild<QLabel*>("valueLabel"))));
    }

    // isVisible() asks the parents too, so the answer is also false while the page itself is
    // hidden.
    bool detailsShown() { return page.findChild<QWidget*>("detailPanel")->isVisible(); }
};

// Finds the child at any depth by its object name; the result is null when no label has that name,
// so the names in the form are part of what these tests rely on.
QLabel* label(QWidget* widget, const char* name)
{
    return widget->findChild<QLabel*>(name);
}

QWidget* part(QWidget* widget, const char* name)
{
    return widget->findChild<QWidget*>(name);
}

// A point of the row's information panel, in the row's coordinates.
QPoint infoPoint(InfoWidget* row)
{
    QWidget* panel = part(row, "infoPanel");
    return panel->mapTo(row, panel->rect().center());
}

// Delivered as the window system would: to the innermost widget under the point, from where
// the ignored event travels up to the row.
void press(InfoWidget* row, const QPoint& at, Qt::MouseButton button = Qt::LeftButton)
{
    // childAt() is null where nothing but the row itself lies under the point; the row is then the
    // target. The point is converted because QTest expects it in the target's own coordinates.
    QWidget* target = row->childAt(at) ? row->childAt(at) : row;
    QTest::mousePress(target, button, Qt::NoModifier, target->mapFrom(row, at));
}

void release(InfoWidget* row, const QPoint& at, Qt::MouseButton button = Qt::LeftButton)
{
    // The target is looked up again for this point, so a release can land on another part of the
    // row than the press did.
    QWidget* target = row->childAt(at) ? row->childAt(at) : row;
    QTest::mouseRelease(target, button, Qt::NoModifier, target->mapFrom(row, at));
}

// Press and release on the same point of the information panel with the left button, which is what
// a row with an arrow needs to emit clicked(). The row must be laid out already, or the point
// would be taken from a panel without its real size.
void click(InfoWidget* row)
{
    press(row, infoPoint(row));
    release(row, infoPoint(row));
    // Lines added to the shown panel are shown and laid out by posted events.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The number of an area's pixels dark enough to be text or drawing on the white rows.
int inkIn(const QImage& image, const QRect& area)
{
    // Cut to the image because pixel() is valid just inside it; an area that lies wholly outside
    // leaves an empty rectangle and a count of 0.
    const QRect inside = area.intersected(image.rect());
    int dark = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // qGray() runs from 0 for black to 255 for white, so 160 takes in dark strokes and
            // their darker edges and leaves out white and light grey.
            if (qGray(image.pixel(x, y)) < 160)
                ++dark;
        }
    }
    return dark;
}

// Kept for a look when CORVENTA_SCREENSHOTS names a folder.
void saveShot(const QImage& image, const QString& name)
{
    // With the variable unset or empty nothing is written. The folder has to exist, since save()
    // creates none, and its result is not asked: a picture that cannot be written does not fail
    // the test.
    const QString folder = qEnvironmentVariable("CORVENTA_SCREENSHOTS");
    if (!folder.isEmpty())
        image.save(folder + "/" + name);
}

// The full charge is fixed at 1000, so remaining counts in tenths of a percent: 500 is 50 %.
platform::battery::BatteryReading reading(std::uint64_t remaining, bool onLine, bool charging)
{
    platform::battery::BatteryReading r;
    r.name = "BAT0";
    r.statusRead = true;
    r.remainingCapacity = remaining;
    r.fullChargedCapacity = 1000;
    r.powerOnLine = onLine;
    r.charging = charging;
    return r;
}

// An empty major or minor text is an expectation too: the line has to be empty and hidden.
struct ExpectedRow
{
    const char* kind;
    const char* title;
    const char* major;
    const char* minor;
    bool arrow;
};

// A laptop's description: a battery at 57 %, on mains power, not charging.
const std::string kLaptop = R"({"device/major": "Laptop", "battery/level": "0.57",
                                "battery/is/connected": "1", "battery/is/charging": "0"})";

} // namespace

// The macro specializes a template of Qt, so it has to stand outside the anonymous namespace,
// although the alias is declared within.
Q_DECLARE_METATYPE(Pairs)

class TestInfoRows : public QObject
{
    Q_OBJECT

    platform::battery::FakeBatterySource battery;

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName("Corventa");
        // The resources have to be registered before ":/strings_en.xml" can be read, and the
        // dictionary filled before the first row is built, because a row translates its texts as
        // it is made.
        QtUI::registerBuiltinResources();
        QtUI::Dictionary::instance()->load("en", QString::fromUtf8(readFile(":/strings_en.xml")));
        QtUI::Dictionary::instance()->setLanguage("en_US");
        // The program keeps a pointer to this member, so cleanupTestCase() takes it back before
        // the test object is gone.
        QtUI::setBatterySource(&battery);
    }

    // Runs before each test and each data row, so that a count of calls starts at 0 and no reading
    // is left over from the test before.
    void init()
    {
        battery.readings.clear();
        battery.calls = 0;
    }

    void cleanupTestCase() { QtUI::setBatterySource(nullptr); }

    // Checks the workstation's rows in their order on the tab. Two devices named "Shared Model"
    // stand on two platforms and give a row each, told apart by the platform in the minor line.
    void rowsFollowTheDescription()
    {
        Tab shown;
        // No row for the empty OpenGL version, none for the absent battery.
        const ExpectedRow expected[] = {
            {"Device", "Device", "Workstation 5", "", false},
            {"OS", "Operating system", "Windows 10 Pro 19045", "", false},
            {"Display", "Display", "1920x1080, 23.8\"", "96 ppi", false},
            {"CPU", "CPU", "Vendor CPU 8 Core", "", false},
            {"GPU", "GPU", "Integrated Graphics", "", false},
            {"GPU", "GPU", "Discrete Graphics", "8 GB", false},
            {"CL API", "CL API", "Shared Model", "Portable CL", true},
            {"CL API", "CL API", "Shared Model", "Vendor CL", true},
            {"CL API", "CL API", "GPU B", "Vendor CL", true},
            {"Memory", "Memory", "16 GB", "", false},
            {"Storage", "Storage", "SSD 512 GB", "", false},
            {"Features", "Features", "", "", false},
        };
        const QList<InfoWidget*> rows = shown.rows();
        // Compared before the loop, which uses the row number as index into expected: a surplus
        // row would read past the end of the array.
        QCOMPARE(rows.size(), int(std::size(expected)));
        for (int i = 0; i < rows.size(); ++i) {
            const ExpectedRow& e = expected[i];
            InfoWidget* row = rows[i];
            const QByteArray where = QByteArray::number(i) + " " + e.kind;
            QVERIFY2(row, where);
            QCOMPARE(row->kind(), QString(e.kind));
            QCOMPARE(label(row, "titleLabel")->text(), QString(e.title));
            QCOMPARE(label(row, "majorLabel")->text(), QString(e.major));
            QCOMPARE(label(row, "minorLabel")->text(), QString(e.minor));
            // Only the lines that have a text take room; the grid only where neither has one.
            QVERIFY2(label(row, "majorLabel")->isVisible() == (*e.major != 0), where);
            QVERIFY2(label(row, "minorLabel")->isVisible() == (*e.minor != 0), where);
            QVERIFY2(part(row, "gadgetWidget")->isVisible() == (*e.major == 0 && *e.minor == 0), where);
            QVERIFY2(label(row, "openArrowLabel")->isVisible() == e.arrow, where);
            const QString icon = InfoWidget::icons().value(e.kind);
            QVERIFY2(!icon.isEmpty(), where);
            QVERIFY2(label(row, "titleIcon")->styleSheet().contains("url(:/" + icon + ")"), where);
            // A style sheet that names a missing picture raises no error and just leaves the icon
            // blank, so the picture itself is loaded as well.
            QVERIFY2(!QPixmap(":/" + icon).isNull(), where);
        }
        // The detail panel waits for a click.
        QVERIFY(!shown.detailsShown());
    }

    void picturesFollowThePixelRatio()
    {
        InfoWidget row("3D API", "3D API", "4.6", "");
        row.setArrowVisible(true);
        // Registered again on a screen scaled by two, where the first row built picks the
        // high-density pictures for the whole program.
        const QString prefix = row.devicePixelRatio() > 1 ? "retina_" : "";
        // Makes sure that the scaled run really is scaled; otherwise the checks below would pass
        // with the plain pictures a second time.
        if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2")
            QCOMPARE(prefix, QString("retina_"));
        QCOMPARE(InfoWidget::icons().value("3D API"), prefix + "3d_api.png");
        QCOMPARE(InfoWidget::icons().value("OS"), prefix + "windows.png");
        QVERIFY(label(&row, "titleIcon")->styleSheet().contains("url(:/" + prefix + "3d_api.png)"));
        // With the plain pictures an empty style sheet on the arrow is accepted too, so the row
        // need not set one there. With the high-density pictures it has to name its own.
        QVERIFY(label(&row, "openArrowLabel")->styleSheet().contains("url(:/" + prefix + "arrow.png)")
                || (prefix.isEmpty() && label(&row, "openArrowLabel")->styleSheet().isEmpty()));
        // icons() has no entry for this kind and gives an empty name, so the style sheet ends up
        // as url(:/) and the row is built without an icon rather than failing.
        InfoWidget unknown("UnkownCamera", "UnkownCamera", "webcam", "");
        QVERIFY(label(&unknown, "titleIcon")->styleSheet().contains("url(:/)"));
    }

    // Words are looked up whole. In "87%, BatteryCharging" the first one is no key and stays,
    // comma included, while the second becomes "Charging". In "OS  Battery" both blanks have to
    // survive the splitting and joining.
    void rowTextsAreTranslatedWordByWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("battery state") << "87%, BatteryCharging" << "87%, Charging";
        QTest::newRow("key inside a name") << "Vendor Display CPU" << "Vendor Display CPU";
        QTest::newRow("double blank kept") << "OS  Battery" << "Operating system  Battery";
        QTest::newRow("no key") << "quad core CPU @2400MHz" << "quad core CPU @2400MHz";
    }

    void rowTextsAreTranslatedWordByWord()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // The text goes in as major and as minor, so each case covers both lines.
        InfoWidget row("CPU", "CPU", text, text);
        QCOMPARE(label(&row, "majorLabel")->text(), shown);
        QCOMPARE(label(&row, "minorLabel")->text(), shown);
        // The kept texts are the untranslated ones, which the page matches against the details.
        QCOMPARE(row.majorText(), text);
        QCOMPARE(row.minorText(), text);
    }

    // Names known to the page turn into dictionary keys, and the comparison minds the case: "gps"
    // becomes FeatureGPS, while "GPS" and "Camera (face)" pass through unchanged. Names without a
    // key, such as "wifi", do the same and are shown as they came.
    void featureKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("front camera") << "camera (face)" << "FrontCamera";
        QTest::newRow("rear camera") << "camera (rear)" << "BackCamera";
        QTest::newRow("nfc") << "nfc" << "FeatureNFC";
        QTest::newRow("gps") << "gps" << "FeatureGPS";
        QTest::newRow("light sensor") << "lightsensor" << "FeatureLightSensor";
        QTest::newRow("proximity") << "proximity" << "FeatureProximity";
        QTest::newRow("accelerometer") << "accelerometer" << "FeatureAccelerometer";
        QTest::newRow("altimeter") << "altimeter" << "FeatureAltimeter";
        QTest::newRow("barometer") << "barometer" << "FeatureBarometer";
        QTest::newRow("bluetooth") << "bluetooth" << "FeatureBluetooth";
        QTest::newRow("compass") << "compass" << "FeatureCompass";
        QTest::newRow("gyroscope") << "gyroscope" << "FeatureGyroscope";
        QTest::newRow("wifi stays") << "wifi" << "wifi";
        QTest::newRow("thermometer stays") << "thermometer" << "thermometer";
        QTest::newRow("upper case stays") << "GPS" << "GPS";
        QTest::newRow("service's own name stays") << "Camera (face)" << "Camera (face)";
    }

    void featureKeys()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(InfoPage::featureKey(name), key);
    }

    void featureGridStacksNewLinesOnTop()
    {
        Tab shown;
        InfoWidget* features = shown.row("Features");
        QVERIFY(features);
        // Each item of this layout is one line of the grid, with index 0 at the top.
        auto* grid = qobject_cast<QBoxLayout*>(part(features, "gadgetWidget")->layout());
        // Keys in map order: FeatureAccelerometer, FeatureBluetooth, FeatureProximity,
        // FrontCamera, wifi. The fifth opens a second line, which stands above the first.
        const QList<QStringList> lines = {{"wifi:"},
                                          {"Accelerometer:", "Bluetooth:", "FeatureProximity:", "Front camera:"}};
        // Position by position the marks belong to the names above: in the lower line the
        // accelerometer and the front camera are supported, Bluetooth and proximity are not.
        const QList<QList<bool>> marks = {{true}, {true, false, false, true}};
        QCOMPARE(grid->count(), lines.size());
        for (int l = 0; l < lines.size(); ++l) {
            auto* line = qobject_cast<QBoxLayout*>(grid->itemAt(l)->layout());
            QVERIFY(line);
            // A line holds a name and a mark for each feature and a spacer at its end, which gives
            // 3 items for one feature and 9 for four.
            QCOMPARE(line->count(), 2 * lines[l].size() + 1);
            for (int f = 0; f < lines[l].size(); ++f) {
                auto* name = qobject_cast<QLabel*>(line->itemAt(2 * f)->widget());
                auto* mark = qobject_cast<QLabel*>(line->itemAt(2 * f + 1)->widget());
                // The grid puts a colon behind each name. FeatureProximity and wifi show their
                // keys unchanged, as words that the dictionary does not translate.
                QCOMPARE(name->text(), lines[l][f]);
                QCOMPARE(mark->size(), QSize(14, 14));
                const QString picture = marks[l][f] ? "url(:/support.png)" : "url(:/notsupport.png)";
                QVERIFY2(mark->styleSheet().contains(picture), qPrintable(name->text()));
            }
            QVERIFY(line->itemAt(line->count() - 1)->spacerItem());
        }
    }

    // Four features at four a line are the edge case: they fill one line, and no empty second one
    // may be opened. Its 9 items are four names, four marks and the spacer.
    void featureGridFillsWholeLines()
    {
        InfoWidget row("Features", "Features", "", "");
        QMap<QString, QVariant> features;
        for (const char* key : {"FeatureGPS", "FeatureNFC", "FrontCamera", "wifi"})
            features.insert(key, true);
        row.setFeatures(features, 4);
        auto* grid = part(&row, "gadgetWidget")->layout();
        QCOMPARE(grid->count(), 1);
        QCOMPARE(grid->itemAt(0)->layout()->count(), 9);

        // Without features there must be no line at all, not one that holds just a spacer.
        InfoWidget empty("Features", "Features", "", "");
        empty.setFeatures({}, 4);
        QCOMPARE(part(&empty, "gadgetWidget")->layout()->count(), 0);
    }

    // A click counts when the row has an arrow, the button is the left one, and press and release
    // both fall on the information panel. Each case after the first breaks exactly one of these
    // conditions. "info" and "icon" name the panel whose centre is used.
    void clickDetection_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("pressAt");
        QTest::addColumn<QString>("releaseAt");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("emitted");
        const int left = Qt::LeftButton;
        QTest::newRow("arrow row, inside") << "CL API" << "info" << "info" << left << true;
        QTest::newRow("row without arrow") << "CPU" << "info" << "info" << left << false;
        QTest::newRow("released outside") << "CL API" << "info" << "icon" << left << false;
        QTest::newRow("pressed on the icon") << "CL API" << "icon" << "info" << left << false;
        QTest::newRow("right button") << "CL API" << "info" << "info" << int(Qt::RightButton) << false;
    }

    void clickDetection()
    {
        QFETCH(QString, kind);
        QFETCH(QString, pressAt);
        QFETCH(QString, releaseAt);
        QFETCH(int, button);
        QFETCH(bool, emitted);
        Tab shown;
        InfoWidget* row = shown.row(kind);
        QVERIFY(row);
        QSignalSpy clicked(row, &InfoWidget::clicked);
        auto at = [row](const QString& where) {
            QWidget* icon = part(row, "iconPanel");
            return where == "info" ? infoPoint(row) : icon->mapTo(row, icon->rect().center());
        };
        press(row, at(pressAt), Qt::MouseButton(button));
        release(row, at(releaseAt), Qt::MouseButton(button));
        QCOMPARE(clicked.count(), emitted ? 1 : 0);
        // The row emits and the page opens the panel in answer, so the two have to agree: a panel
        // opened without the signal is as wrong as a signal without the panel.
        QCOMPARE(shown.detailsShown(), emitted);
    }

    void openClDetailsOfTheClickedDevice_data()
    {
        QTest::addColumn<int>("nth");
        QTest::addColumn<Pairs>("details");
        QTest::newRow("device of the first platform")
            << 0 << Pairs{{"max_compute_units", "8"}, {"name", "Shared Model"}, {"type", "CPU"}};
        // The device has the same name as the one before, so a match by the major line alone would
        // show 8 compute units instead of 32; the platform in the minor line decides.
        QTest::newRow("same device name, second platform")
            << 1 << Pairs{{"global_mem_cache_size", "N/A"}, {"max_compute_units", "32"},
                          {"name", "Shared Model"}, {"type", "GPU"}};
        // A value of -1 is shown as N/A (openGlDetails() has such a case). The value -10 begins
        // with the same characters, so the comparison has to take the whole text.
        QTest::newRow("-10 stays") << 2 << Pairs{{"max_clock_frequency", "-10"}, {"name", "GPU B"}, {"type", "GPU"}};
    }

    void openClDetailsOfTheClickedDevice()
    {
        QFETCH(int, nth);
        QFETCH(Pairs, details);
        Tab shown;
        click(shown.row("CL API", nth));
        QVERIFY(shown.detailsShown());
        QCOMPARE(shown.details(), details);
        // Key and value share the line 4 : 6.
        QCOMPARE(shown.firstDetailStretch(), qMakePair(4, 6));
    }

    // On a window too narrow for both halves the opened panel is brought into view, and the
    // details of another row read from their start, wherever the last ones were scrolled to.
    void anOpenedDetailShowsFromItsStart()
    {
        Tab shown;
        // Two devices of many properties, so that each one's details scroll.
        QJsonObject more;
        // The numbers are padded to two digits, property_00 to property_29, so that sorting by
        // text keeps them in counting order. The values "yes" and "no" tell whose details are on
        // show.
        for (int i = 0; i < 30; ++i) {
            more.insert(QString("api/cl/platforms/0/devices/0/property_%1").arg(i, 2, 10, QChar('0')), "yes");
            more.insert(QString("api/cl/platforms/1/devices/0/property_%1").arg(i, 2, 10, QChar('0')), "no");
        }
        shown.answer(QJsonDocument(more).toJson().toStdString());
        shown.page.resize(800, 300);
        // Gives the new size time to reach the layouts before the click is aimed at a point of the
        // row.
        QTest::qWait(50);
        click(shown.row("CL API", 0));
        QVERIFY(shown.detailsShown());
        QWidget* panel = shown.page.findChild<QWidget*>("detailPanel");
        // The whole panel has to lie within the page, measured in the page's coordinates; a panel
        // that shows in part does not count.
        const auto inView = [&] {
            return shown.page.rect().contains(QRect(panel->mapTo(&shown.page, QPoint()), panel->size()));
        };
        QTRY_VERIFY(inView());
        QScrollBar* bar = shown.list("systemInfoDetailsScrollWidget")->findChild<QScrollArea*>()->verticalScrollBar();
        // The list must be longer than its view first. With a maximum of 0 the bar could not leave
        // the start, and the last check would prove nothing.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        click(shown.row("CL API", 1));
        // Index 5 falls on an added property: the second device has global_mem_cache_size,
        // max_compute_units and name at 0 to 2, then property_00, property_01 and property_02 at 3
        // to 5. A "no" there means the lines are those of the second platform.
        QCOMPARE(shown.details().value(5).second, QString("no"));
        QTRY_VERIFY(inView());
        QCOMPARE(bar->value(), 0);
    }

    void openGlDetails()
    {
        Tab shown;
        // The workstation's OpenGL version is empty, so the row is missing until the answer brings
        // a version.
        QVERIFY(!shown.row("3D API"));
        shown.answer(R"({"api/gl/features/GL_VERSION": "4.6 (Core Profile) Mesa 22.3.6",
                         "api/gl/features/GL_VENDOR": "Mesa", "api/gl/features/GL_MAX_SAMPLES": "-1",
                         "api/gl/features/GL_SHADING_LANGUAGE_VERSION": ""})");
        InfoWidget* gl = shown.row("3D API");
        QVERIFY(gl);
        QCOMPARE(label(gl, "majorLabel")->text(), QString("4.6 (Core Profile) Mesa 22.3.6"));
        click(gl);
        // Four entries came and three lines are shown, in the order of their keys: the empty
        // shading language version gets no line, and the -1 turns into N/A.
        QCOMPARE(shown.details(), (Pairs{{"GL_MAX_SAMPLES", "N/A"},
                                         {"GL_VENDOR", "Mesa"},
                                         {"GL_VERSION", "4.6 (Core Profile) Mesa 22.3.6"}}));
        // The key takes twice the room of the value here, against 4 : 6 for OpenCL, so the split
        // has to change with the kind of row that was clicked.
        QCOMPARE(shown.firstDetailStretch(), qMakePair(2, 1));
    }

    // Each detail panel is titled by the row it details, whatever the product and the row
    // opened before it, and keeps its title in another language.
    void eachDetailIsTitledByItsRow_data()
    {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QStringList>("clicks");
        QTest::newRow("compute product, 3D first") << "Corventa" << QStringList{"3D API", "CL API", "3D API"};
        QTest::newRow("compute product, CL first") << "Corventa" << QStringList{"CL API", "3D API"};
        QTest::newRow("graphics product, CL first") << "Lumetrik" << QStringList{"CL API", "3D API", "CL API"};
    }

    void eachDetailIsTitledByItsRow()
    {
        QFETCH(QString, appName);
        QFETCH(QStringList, clicks);
        // The product name is changed just while the page is built and put back before a failing
        // check could leave the test.
        QCoreApplication::setApplicationName(appName);
        Tab shown;
        QCoreApplication::setApplicationName("Corventa");
        shown.answer(R"({"api/gl/features/GL_VERSION": "4.6 (Core Profile) Mesa 22.3.6",
                         "api/gl/features/GL_VENDOR": "Mesa"})");
        auto* title = shown.page.findChild<QLabel*>("detailTitleLabel");
        const QMap<QString, QString> titles{{"3D API", "OpenGL information"}, {"CL API", "OpenCL information"}};
        for (const QString& kind : clicks) {
            InfoWidget* row = shown.row(kind);
            QVERIFY2(row, qPrintable(kind));
            click(row);
            QVERIFY(shown.detailsShown());
            QCOMPARE(title->text(), titles.value(kind));
        }
        // The bar over the details holds no stop that a user cannot see.
        QApplication::setActiveWindow(&shown.page);
        // Keyboard focus belongs to the active window, so the test waits for the activation before
        // it looks at the tab stops.
        QVERIFY(QTest::qWaitForWindowActive(&shown.page));
        const QStringList unseen = testsupport::unseenTabStops(&shown.page);
        QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(", ")));
        // A made-up language with nothing but the two titles. Both differ from the English texts
        // and from each other, so a title that was not translated, or was taken from the other
        // kind of row, is noticed.
        QtUI::Dictionary::instance()->load(
            "xx", "<resources><string name=\"TabGlInfo\">GL-xx</string><string name=\"TabClInfo\">CL-xx</string></resources>");
        QtUI::Dictionary::instance()->setLanguage("xx");
        shown.page.localize();
        // Set back before the comparison, which may leave the test. The label keeps the text that
        // localize() gave it, so the check below still sees the made-up language.
        QtUI::Dictionary::instance()->setLanguage("en_US");
        QCOMPARE(title->text(), clicks.last() == "3D API" ? QString("GL-xx") : QString("CL-xx"));
    }

    void detailPanelOpensTogglesAndCloses()
    {
        Tab shown;
        InfoWidget* first = shown.row("CL API", 0);
        InfoWidget* third = shown.row("CL API", 2);
        // Before a first click the title follows the product, and for Corventa that is the OpenCL
        // one.
        QCOMPARE(shown.page.findChild<QLabel*>("detailTitleLabel")->text(), QString("OpenCL information"));

        click(first);
        QVERIFY(shown.detailsShown());
        const Pairs firstDetails = shown.details();
        // A second click on the row whose details are open closes the panel, and a third opens it
        // again with the same lines.
        click(first);
        QVERIFY(!shown.detailsShown());
        click(first);
        QVERIFY(shown.detailsShown());
        QCOMPARE(shown.details(), firstDetails);

        // Another row replaces the lines and keeps the panel open.
        click(third);
        QVERIFY(shown.detailsShown());
        // The name stands at index 1 for the first and for the third device, so its value tells
        // whose lines are shown: "GPU B" and no longer "Shared Model".
        QCOMPARE(shown.details().value(1), qMakePair(QString("name"), QString("GPU B")));

        // Close hides; the same row opens the same lines again.
        shown.page.findChild<QPushButton*>("detailCloseButton")->click();
        QVERIFY(!shown.detailsShown());
        // The close button has to end the open state of this row as well; otherwise this click
        // would count as the one that closes the panel, and it would stay hidden.
        click(third);
        QVERIFY(shown.detailsShown());
        QCOMPARE(shown.details().value(1), qMakePair(QString("name"), QString("GPU B")));
    }

    void serviceAnswerRebuildsTheRowsAndKeepsThePanel()
    {
        Tab shown;
        click(shown.row("CL API", 1));
        const Pairs before = shown.details();
        QVERIFY(shown.detailsShown());

        // A count that matches no configuration still rebuilds the rows.
        shown.answer(R"({"device/major": "Named by the service", "cpu/0/minor": "8 cores",
                         "api/cl/configuration_count": "3"})");
        QCOMPARE(label(shown.row("Device"), "majorLabel")->text(), QString("Named by the service"));
        QCOMPARE(label(shown.row("CPU"), "minorLabel")->text(), QString("8 cores"));
        // Still twelve, as in rowsFollowTheDescription(): the new entries change the texts of rows
        // that were there, and the old rows are replaced instead of being kept beside the new
        // ones.
        QCOMPARE(shown.rows().size(), 12);
        QVERIFY(shown.detailsShown());
        QCOMPARE(shown.details(), before);

        // The rebuilt row is a new one: a click on it fills the panel again rather than closing it.
        click(shown.row("CL API", 1));
        QVERIFY(shown.detailsShown());
        QCOMPARE(shown.details(), before);
    }

    // A QLabel guesses by default whether its text is markup, so each label that shows a text of
    // the description has to be set to plain text. The cases cover the row's two lines, the
    // feature grid and the detail lines.
    void descriptionTextsAreNeverMarkup_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("labelName");
        QTest::addColumn<QString>("shown");
        const QString image = "<b>Bold</b> <img src='/etc/hostname'>";
        QTest::newRow("device name") << "device/major" << image << "Device" << "majorLabel" << image;
        QTest::newRow("minor line") << "os/minor" << "<h1>Big</h1>" << "OS" << "minorLabel" << "<h1>Big</h1>";
        // Here the tag arrives in the key and not in the value: what follows "features/" is the
        // name, and the grid adds its colon.
        QTest::newRow("feature name from the service")
            << "features/server<i>gps" << "1" << "Features" << "feature" << "server<i>gps:";
        const QString link = "<a href='http://127.0.0.1/'>Maker</a>";
        QTest::newRow("OpenCL property")
            << "api/cl/platforms/1/devices/1/vendor" << link << "CL API" << "valueLabel" << link;
    }

    void descriptionTextsAreNeverMarkup()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, kind);
        QFETCH(QString, labelName);
        QFETCH(QString, shown);
        Tab page;
        // Written by QJsonDocument, so that key and value need no escaping by hand.
        page.answer(QJsonDocument(QJsonObject{{key, value}}).toJson().toStdString());
        QLabel* target = nullptr;
        if (labelName == "valueLabel") {
            // The property was added to platform 1, device 1, which is the third OpenCL row and so
            // has index 2.
            click(page.row(kind, 2));
            for (QLabel* value : page.list("systemInfoDetailsScrollWidget")->findChildren<QLabel*>("valueLabel")) {
                if (value->text() == shown)
                    target = value;
            }
        } else if (labelName == "feature") {
            for (QLabel* name : part(page.row(kind), "gadgetWidget")->findChildren<QLabel*>()) {
                if (name->text() == shown)
                    target = name;
            }
        } else {
            target = label(page.row(kind), qPrintable(labelName));
        }
        QVERIFY2(target, "no label shows the text as it came");
        QCOMPARE(target->text(), shown);
        // The text alone would not prove it: text() returns the tags even from a label that draws
        // them as markup.
        QCOMPARE(target->textFormat(), Qt::PlainText);
        // Shown literally, the tags take their own room.
        QVERIFY(target->sizeHint().width() >= target->fontMetrics().horizontalAdvance(shown.section(' ', 0, 0)));
    }

    // The percentage is rounded to a whole number, with halves going up: 866 of 1000 is 86.6 and
    // shows as 87, 125 is 12.5 and shows as 13. The last case sets charging without mains power,
    // and the missing power decides the word.
    void batteryRowShowsTheReading_data()
    {
        QTest::addColumn<int>("remaining");
        QTest::addColumn<bool>("onLine");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<QString>("shown");
        QTest::newRow("charging") << 866 << true << true << "87%, Charging";
        QTest::newRow("plugged in") << 500 << true << false << "50%, Plugged in";
        QTest::newRow("unplugged, half rounds up") << 125 << false << true << "13%, Unplugged";
    }

    void batteryRowShowsTheReading()
    {
        QFETCH(int, remaining);
        QFETCH(bool, onLine);
        QFETCH(bool, charging);
        QFETCH(QString, shown);
        // Set before the Tab is made, because the battery row takes its reading while it is being
        // built.
        battery.readings = {reading(std::uint64_t(remaining), onLine, charging)};
        Tab tab(kLaptop, false);
        // Read once, as the row is built.
        QCOMPARE(battery.calls, 1);
        QCOMPARE(label(tab.row("Battery"), "majorLabel")->text(), shown);
    }

    // The source is asked once and has no reading, so the row falls back on the description: a
    // level of 0.57 gives 57 %, and connected but not charging gives "Plugged in".
    void batteryRowKeepsTheDescriptionWithoutReading()
    {
        Tab tab(kLaptop, false);
        QCOMPARE(battery.calls, 1);
        QCOMPARE(label(tab.row("Battery"), "majorLabel")->text(), QString("57%, Plugged in"));
    }

    void batteryRefreshesOnTheTimerOnlyWhileShown()
    {
        battery.readings = {reading(866, true, true)};
        Tab tab(kLaptop, false);
        // This label is used to the end of the test: a refresh has to change the text of the
        // existing row and not build a new one.
        QLabel* text = label(tab.row("Battery"), "majorLabel");
        QCOMPARE(text->text(), QString("87%, Charging"));

        // Every 5000 ms, while shown.
        auto* timer = tab.page.findChild<QTimer*>("batteryTimer");
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 5000);
        QVERIFY(!timer->isSingleShot());
        // The page has not been shown yet, so the timer is there but does not run.
        QVERIFY(!timer->isActive());

        // Changed while the page is hidden. The new text has to be there right after showing,
        // without a period going by first.
        battery.readings = {reading(500, true, false)};
        tab.show();
        QCOMPARE(text->text(), QString("50%, Plugged in"));
        QVERIFY(timer->isActive());
        // Showing the page has read the battery as well, so the later counts are taken relative to
        // this one.
        const int afterShow = battery.calls;

        battery.readings = {reading(490, true, false)};
        // The limit leaves room for two periods, but polling stops at the first change of the
        // text. So one timeout has passed when the calls are counted next.
        QTRY_COMPARE_WITH_TIMEOUT(text->text(), QString("49%, Plugged in"), 10000);
        QCOMPARE(battery.calls, afterShow + 1);
        // One reading per period.
        QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
        QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
        // One reading from the timer's own period and two from the timeouts sent by hand.
        QCOMPARE(battery.calls, afterShow + 3);

        // Hidden, a whole period goes by without a reading.
        tab.page.hide();
        QVERIFY(!timer->isActive());
        battery.readings = {reading(125, false, false)};
        const int afterHide = battery.calls;
        // Longer than the period of 5000 ms, so a timer left running would have read the battery
        // at least once by now.
        QTest::qWait(6500);
        QCOMPARE(battery.calls, afterHide);
        QCOMPARE(text->text(), QString("49%, Plugged in"));

        tab.page.show();
        // Compared without a wait: the reading of 125, which the hidden page did not take, has to
        // be fetched as the page is shown again.
        QCOMPARE(text->text(), QString("13%, Unplugged"));
    }

    // The workstation has no battery row. A reading is ready and the page is shown, hidden and
    // shown again, yet the source must not be asked, since there is no text to refresh.
    void withoutBatteryRowNothingIsRead()
    {
        battery.readings = {reading(866, true, true)};
        Tab tab;
        tab.page.hide();
        tab.page.show();
        QCOMPARE(battery.calls, 0);
    }

    void thisMachineFillsTheTab()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server; registered again as a display test");
        // The fake battery is taken away and the default collector sources are put in, so that
        // what follows is read from the computer running the test.
        QtUI::setBatterySource(nullptr);
        InfoPage::setCollectorSources(CollectorSources());
        // An empty object adds no entries, so the rows found later come from the collection and
        // not from a test description.
        Tab tab("{}");
        QSignalSpy collected(&tab.page, &InfoPage::dataCollected);
        tab.page.loadSystemInfo();
        QVERIFY(collected.wait(60000));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        // This machine has an operating system, a processor, memory, OpenCL through PoCL and
        // OpenGL through Mesa.
        QStringList kinds;
        for (InfoWidget* row : tab.rows())
            kinds << row->kind();
        for (const char* kind : {"OS", "CPU", "CL API", "3D API", "Memory", "Features"})
            QVERIFY2(kinds.contains(kind), qPrintable(kinds.join(", ")));

        const QImage rowsShot = tab.page.grab().toImage();
        saveShot(rowsShot, "info_rows.png");
        // Each row on screen shows its icon and dark text on the white row.
        const QRect visible = tab.list("systemInfoScrollWidget")->rect();
        int checked = 0;
        for (InfoWidget* row : tab.rows()) {
            const QRect area(row->mapTo(&tab.page, QPoint(0, 0)), row->size());
            // The rows stand below one another, so the first one whose lower right corner lies
            // outside the visible list ends the loop; the rows after it are not in the picture
            // either.
            if (!visible.contains(tab.list("systemInfoScrollWidget")->mapFrom(&tab.page, area.bottomRight())))
                break;
            QWidget* icon = part(row, "titleIcon");
            // The limits, 50 dark pixels for the icon and 20 for the title, just tell something
            // drawn from a blank area; they do not judge how it looks.
            QVERIFY2(inkIn(rowsShot, QRect(icon->mapTo(&tab.page, QPoint(0, 0)), icon->size())) > 50,
                     qPrintable(row->kind()));
            QWidget* text = part(row, "titleLabel");
            QVERIFY2(inkIn(rowsShot, QRect(text->mapTo(&tab.page, QPoint(0, 0)), text->size())) > 20,
                     qPrintable(row->kind()));
            ++checked;
        }
        // The loop may stop early, so a lower bound is needed: without it the test would pass even
        // if no row had been looked at.
        QVERIFY2(checked >= 5, "fewer than five rows fit the tab");

        // Both detail lists of the real drivers.
        click(tab.row("3D API"));
        QStringList glKeys;
        for (const auto& line : tab.details())
            glKeys << line.first;
        QVERIFY2(glKeys.contains("GL_VERSION") && glKeys.contains("GL_RENDERER"), qPrintable(glKeys.join(", ")));
        saveShot(tab.page.grab().toImage(), "info_opengl.png");

        click(tab.row("CL API"));
        QVERIFY(tab.detailsShown());
        QStringList clKeys;
        for (const auto& line : tab.details())
            clKeys << line.first;
        // More than ten lines are asked for, to tell the full property list of a driver from one
        // that holds little more than the name.
        QVERIFY2(clKeys.contains("name") && clKeys.size() > 10, qPrintable(clKeys.join(", ")));
        const QImage detailShot = tab.page.grab().toImage();
        saveShot(detailShot, "info_opencl.png");
        QWidget* firstLine = tab.list("systemInfoDetailsScrollWidget")->widgetAt(0);
        QVERIFY(inkIn(detailShot, QRect(firstLine->mapTo(&tab.page, QPoint(0, 0)), firstLine->size())) > 20);
        // Puts the default sources and the fake battery of initTestCase() back in place.
        InfoPage::setCollectorSources(CollectorSources());
        QtUI::setBatterySource(&battery);
    }
};

QTEST_MAIN(TestInfoRows)
#include "tst_inforows.moc"

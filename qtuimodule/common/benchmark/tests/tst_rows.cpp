// The device, test and group rows on real widgets: their kinds, texts, pictures, checks and
// click areas, as the Home, Results and Compare tabs use them.
#include "devicewidget.h"
#include "groupwidget.h"
#include "testwidget.h"

#include "builtinresources.h"
#include "dictionary.h"
#include "selectablescrollwidget.h"

#include <QButtonGroup>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// An unreadable file gives an empty string and no failure here, so a wrong path shows up later, in
// the tests that expect its texts.
QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// A shown window that lays the rows out one below the other at a given width.
struct Host {
    // Parent of the layout and of every row added to it. It deletes them when the Host goes out of
    // scope, so tests do not delete the rows they add.
    QWidget window;
    QVBoxLayout* layout;

    // Without margins and spacing a row is exactly as wide as the window. The elision and column
    // tests depend on that, and they pass their own width where the default of 760 does not suit.
    explicit Host(int width = 760)
    {
        window.resize(width, 600);
        layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    // Returns the pointer it was given, with its own type, so that a row can be created, handed
    // over and kept in one statement.
    template <class Row> Row* add(Row* row)
    {
        layout->addWidget(row);
        return row;
    }
    // Call this once, after the last add(). The stretch takes up the spare height below the rows,
    // which would otherwise be shared among them, and a row added later would land beneath it.
    // False means that the window did not appear in time.
    bool show()
    {
        layout->addStretch();
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};

// Searches all levels below the parent and gives null when no part has both this name and this
// type. Callers use the result straight away, so the names here must follow the object names in
// the widgets.
template <class T> T* child(QWidget* parent, const char* name)
{
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// The colour that the row paints at a point of one of its parts, away from its text.
QColor colourIn(QWidget* row, const char* part, QPoint offset = QPoint(2, 2))
{
    QWidget* widget = child<QWidget>(row, part);
    const QImage image = row->grab().toImage();
    // The grabbed image is in device pixels while mapTo() gives logical ones. At a pixel ratio of
    // 2, a part that starts at x = 600 is sampled at (600 + 2) x 2 = 1204.
    const QPoint p = widget->mapTo(row, offset) * row->devicePixelRatioF();
    return image.pixelColor(p);
}

// The result is in the row's coordinates because the tests send their mouse events to the row
// itself, which has to work out which part was hit.
QPoint centreOf(QWidget* row, const char* part)
{
    QWidget* widget = child<QWidget>(row, part);
    return widget->mapTo(row, widget->rect().center());
}

// One value for each factory function of TestWidget, so that a test table can name the kind of row
// it wants.
enum class RowKind { Selection, PairedSelection, Result, PairedResult, Selectable };

// The rows are created without a parent. The caller has to hand them to a Host or a list, or hold
// them in a unique_ptr.
TestWidget* makeRow(RowKind kind, const QString& title = "TestTitle-cl_fft",
                    const QString& description = "TestDescription-cl_fft", const QStringList& arguments = {})
{
    switch (kind) {
    case RowKind::Selection:
        return TestWidget::createSelectionRow(title, description, arguments, nullptr);
    case RowKind::PairedSelection:
        return TestWidget::createPairedSelectionRow(title, description, arguments, nullptr);
    case RowKind::Result:
        return TestWidget::createResultRow(title, description, arguments, nullptr);
    case RowKind::PairedResult:
        return TestWidget::createPairedResultRow(title, description, arguments, nullptr);
    // Leaves the switch for the return at the end, so that every path returns a row. As there is
    // no default label, a compiler can warn when a new kind has no case.
    case RowKind::Selectable:
        break;
    }
    return TestWidget::createSelectableRow(title, description, arguments, nullptr);
}

// The four combinations of two independent features, the Onscreen and Offscreen columns and the
// check box.
enum class HeaderKind { Plain, Columns, Checkable, CheckableColumns };

// Works like makeRow: the header has no parent yet, and the last kind is made after the switch.
GroupWidget* makeHeader(HeaderKind kind, const QString& name = "GroupTitle-fixture")
{
    switch (kind) {
    case HeaderKind::Plain:
        return GroupWidget::createHeader(name, nullptr);
    case HeaderKind::Columns:
        return GroupWidget::createColumnHeader(name, nullptr);
    case HeaderKind::Checkable:
        return GroupWidget::createCheckableHeader(name, nullptr);
    case HeaderKind::CheckableColumns:
        break;
    }
    return GroupWidget::createCheckableColumnHeader(name, nullptr);
}

// Every signal of a test row, in order, as text.
QStringList* record(TestWidget* row)
{
    // The list lives exactly as long as the row. The pointer may be read while the row exists, and
    // nobody else has to delete it. Signals sent before this call are not in it, so tests set the
    // row up first.
    auto* events = new QStringList;
    QObject::connect(row, &QObject::destroyed, [events] { delete events; });
    // The state is written as a number, so a check that goes off is recorded as "toggled(0)" and
    // one that is on as "toggled(1)".
    QObject::connect(row, &TestWidget::toggled, [events](bool on) { *events << QString("toggled(%1)").arg(on); });
    QObject::connect(row, &TestWidget::clicked, [events] { *events << "clicked"; });
    QObject::connect(row, &TestWidget::descriptionClicked, [events] { *events << "description"; });
    QObject::connect(row, &TestWidget::resultClicked,
                     [events](const std::string& id) { *events << "result(" + QString::fromStdString(id) + ")"; });
    QObject::connect(row, &SelectableWidget::selected, [events] { *events << "selected"; });
    return events;
}

// Background of a ticked check area and of the chosen row in a list, compared exactly with a
// painted pixel.
const QColor kTint("#dbf4c4");
const QColor kWhite("#fff");

} // namespace

// These stand outside the unnamed namespace because the macro specialises a Qt template and has to
// be used at global scope. They let the types be columns of a test table.
Q_DECLARE_METATYPE(RowKind)
Q_DECLARE_METATYPE(HeaderKind)
Q_DECLARE_METATYPE(Qt::MouseButton)

class TestRows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QtUI::registerBuiltinResources();
        QtUI::Dictionary* dictionary = QtUI::Dictionary::instance();
        dictionary->load("en", readFile(":/strings_en.xml"));
        // ROWS_TEST_DATA is a string literal that the compiler joins with the file name. These
        // texts are added to the built-in English ones, so tests can use keys of both.
        dictionary->load("en", readFile(ROWS_TEST_DATA "/rows_strings_en.xml"));
        dictionary->load("hu", readFile(ROWS_TEST_DATA "/rows_strings_hu.xml"));
    }

    // Runs before every test function and every table row, so a test that switches to Hungarian
    // does not affect the next one. The texts were loaded as "en", and "en_US" finds them.
    void init() { QtUI::Dictionary::instance()->setLanguage("en_US"); }

    // Device rows ---------------------------------------------------------------------------------

    void deviceRowShowsItsConfiguration_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("commentText");
        QTest::newRow("CPU") << "CPU" << true << "" << "config_cpu.png" << "";
        QTest::newRow("integrated GPU") << "iGPU" << true << "" << "config_igpu.png" << "";
        QTest::newRow("discrete GPU") << "dGPU" << true << "" << "config_dgpu.png" << "";
        QTest::newRow("GPUs together") << "mGPU" << true << "" << "config_mgpu.png" << "";
        QTest::newRow("CPU with its GPU") << "CPU-iGPU" << true << "" << "config_soc.png" << "";
        QTest::newRow("accelerator") << "ACC" << true << "" << "config_acc.png" << "";
        QTest::newRow("unknown type: no picture") << "FPGA" << true << "" << "" << "";
        QTest::newRow("unavailable: its reason") << "dGPU" << false << "STATUS_OCL10" << "config_dgpu.png"
                                                 << "OpenCL 1.0 devices are not supported";
        QTest::newRow("reason without a text: the key") << "CPU" << false << "STATUS_SOMETHING_NEW"
                                                        << "config_cpu.png" << "STATUS_SOMETHING_NEW";
    }

    void deviceRowShowsItsConfiguration()
    {
        QFETCH(QString, type);
        QFETCH(bool, available);
        QFETCH(QString, comment);
        QFETCH(QString, picture);
        QFETCH(QString, commentText);
        Host host;
        auto* row = host.add(new DeviceWidget);
        // Holds letters outside ASCII as well as tags, so the label has to read the bytes as UTF-8
        // and must not treat the name as markup.
        const std::string name = "Vendör: <b>Gerät</b> ™";
        row->setDeviceName(name);
        row->setType(type.toStdString());
        row->setAvailable(available);
        row->setComment(comment.toStdString());
        QVERIFY(host.show());

        QCOMPARE(row->objectName(), QString("DeviceWidget"));
        QCOMPARE(child<QLabel>(row, "deviceNameLabel")->text(), QString::fromStdString(name));
        QCOMPARE(child<QLabel>(row, "deviceNameLabel")->textFormat(), Qt::PlainText);
        // The whole style sheet is compared, spaces included, so a change of its layout in the
        // widget has to be repeated here. For the unknown type the address is just ":/".
        QCOMPARE(child<QLabel>(row, "imageLabel")->styleSheet(),
                 QString("QLabel#imageLabel {     border-image: url(:/%1) 0 0 0 0 stretch stretch;     }").arg(picture));
        // The style sheet comparison passes even when the named picture is not built in, so its
        // existence is checked on its own.
        if (!picture.isEmpty())
            QVERIFY2(QFile::exists(":/" + picture), qPrintable(picture));
        QCOMPARE(row->isEnabled(), available);
        // The radio button and the reason exclude each other: an available row can be chosen and
        // an unavailable one explains why it cannot.
        QCOMPARE(row->radioButton()->isVisible(), available);
        QCOMPARE(child<QLabel>(row, "commentLabel")->isVisible(), !available);
        QCOMPARE(child<QLabel>(row, "commentLabel")->text(), commentText);
        QVERIFY(!row->isChecked());
        // Both states are read from the painted pixels, since the background of the check area
        // follows the availability and not just the check.
        QCOMPARE(colourIn(row, "checkWidget"), available ? kWhite : QColor("#eee"));
    }

    // Each radio button has its own row as an ancestor, so Qt's automatic exclusion among siblings
    // does not link them. The QButtonGroup does, and the row that loses its check must lose the
    // tint without being told directly.
    void radioTintFollowsTheExclusiveGroup()
    {
        Host host;
        QButtonGroup group;
        DeviceWidget* rows[2];
        for (int i = 0; i < 2; ++i) {
            rows[i] = host.add(new DeviceWidget);
            rows[i]->setType("CPU");
            rows[i]->setAvailable(true);
            group.addButton(rows[i]->radioButton(), i);
        }
        QVERIFY(host.show());
        QCOMPARE(colourIn(rows[0], "checkWidget"), kWhite);

        // The first change goes through the row and the second through the radio button itself;
        // both ways have to repaint both rows.
        rows[0]->setChecked(true);
        QCOMPARE(colourIn(rows[0], "checkWidget"), kTint);
        QCOMPARE(colourIn(rows[1], "checkWidget"), kWhite);
        // The tinted indicator names the high-density pictures at every pixel ratio.
        QVERIFY(rows[0]->radioButton()->styleSheet().contains("url(:/retina_checkbox_check.png)"));

        rows[1]->radioButton()->click();
        QVERIFY(!rows[0]->isChecked());
        QVERIFY(rows[1]->isChecked());
        QCOMPARE(colourIn(rows[0], "checkWidget"), kWhite);
        QCOMPARE(colourIn(rows[1], "checkWidget"), kTint);
    }

    // A choice needs the left button, an available row, and both press and release inside the
    // check area. Each of the later rows breaks one of these conditions, or presses outside the
    // area altogether.
    void deviceCheckAreaChooses_data()
    {
        QTest::addColumn<QString>("pressOn");
        QTest::addColumn<QString>("releaseOn");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("press and release in the check area") << "checkWidget" << "checkWidget" << Qt::LeftButton
                                                              << true << true;
        QTest::newRow("on the radio button itself") << "radioButton" << "radioButton" << Qt::LeftButton << true
                                                    << true;
        QTest::newRow("press on the name, release in the area") << "deviceNameLabel" << "checkWidget"
                                                                << Qt::LeftButton << true << false;
        QTest::newRow("press in the area, release on the name") << "checkWidget" << "deviceNameLabel"
                                                                << Qt::LeftButton << true << false;
        QTest::newRow("on the name") << "deviceNameLabel" << "deviceNameLabel" << Qt::LeftButton << true << false;
        QTest::newRow("right button") << "checkWidget" << "checkWidget" << Qt::RightButton << true << false;
        QTest::newRow("unavailable row") << "checkWidget" << "checkWidget" << Qt::LeftButton << false << false;
    }

    void deviceCheckAreaChooses()
    {
        QFETCH(QString, pressOn);
        QFETCH(QString, releaseOn);
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, available);
        QFETCH(bool, chosen);
        Host host;
        QButtonGroup group;
        auto* row = host.add(new DeviceWidget);
        row->setDeviceName("Vendor: Device");
        row->setAvailable(available);
        // The id 3 is arbitrary, but differs from a default, so the check at the end shows that
        // the signal came from this very button.
        group.addButton(row->radioButton(), 3);
        QVERIFY(host.show());
        // idClicked reports clicks and not changes made by setChecked(), so the count tells a real
        // click from a mere change of state.
        QSignalSpy clicked(&group, &QButtonGroup::idClicked);

        // Away from the radio button, in the check area's left part, unless it is the target.
        auto point = [row](const QString& part) {
            QWidget* widget = child<QWidget>(row, part.toLatin1().constData());
            // Five pixels from the left edge keeps clear of the radio button, which would make the
            // test about the button instead of the area around it.
            const QPoint inside = part == "checkWidget" ? QPoint(5, widget->height() / 2) : widget->rect().center();
            return widget->mapTo(row, inside);
        };
        QTest::mousePress(row, button, {}, point(pressOn));
        QTest::mouseRelease(row, button, {}, point(releaseOn));
        // Events sent to the row do not reach its child button. Anything the row made of them is
        // dropped from the spy, and the button then gets a click of its own, which must be
        // reported exactly once.
        if (pressOn == "radioButton") {
            // The button takes its own clicks.
            clicked.clear();
            QTest::mouseClick(row->radioButton(), button);
        }
        QCOMPARE(clicked.count(), chosen ? 1 : 0);
        if (chosen)
            QCOMPARE(clicked.first().first().toInt(), 3);
        QCOMPARE(row->isChecked(), chosen);
    }

    // Test rows -----------------------------------------------------------------------------------

    void rowKinds_data()
    {
        QTest::addColumn<RowKind>("kind");
        QTest::addColumn<bool>("checks");
        QTest::addColumn<bool>("offscreenCheck");
        QTest::addColumn<bool>("results");
        QTest::addColumn<bool>("offscreenResult");
        QTest::addColumn<bool>("line0");
        QTest::addColumn<bool>("selectable");
        QTest::newRow("selection") << RowKind::Selection << true << false << false << false << true << false;
        QTest::newRow("paired selection") << RowKind::PairedSelection << true << true << false << false << true
                                          << false;
        QTest::newRow("result") << RowKind::Result << false << false << true << false << true << false;
        QTest::newRow("paired result") << RowKind::PairedResult << false << false << true << true << true << false;
        QTest::newRow("selectable") << RowKind::Selectable << false << false << false << false << false << true;
    }

    // Checks the state straight after creation, before any id, result or check is set, so the
    // values here are the defaults that the other tests start from.
    void rowKinds()
    {
        QFETCH(RowKind, kind);
        QFETCH(bool, checks);
        QFETCH(bool, offscreenCheck);
        QFETCH(bool, results);
        QFETCH(bool, offscreenResult);
        QFETCH(bool, line0);
        QFETCH(bool, selectable);
        Host host;
        TestWidget* row = host.add(makeRow(kind));
        QVERIFY(host.show());
        QCOMPARE(row->objectName(), QString("TestWidget"));
        // The height is the row's own: the Host's stretch takes the rest of the window, so a
        // different value means that the row itself changed.
        QCOMPARE(row->height(), 75);
        QCOMPARE(child<QWidget>(row, "checkPanel")->isVisible(), checks);
        QCOMPARE(child<QWidget>(row, "onscreenCheckWidget")->isVisible(), checks);
        QCOMPARE(child<QWidget>(row, "offscreenCheckWidget")->isVisible(), offscreenCheck);
        // The line between the two columns belongs to the off-screen column and has to disappear
        // with it, as does verticalLine3 among the results.
        QCOMPARE(child<QWidget>(row, "verticalLine1")->isVisible(), offscreenCheck);
        QCOMPARE(child<QWidget>(row, "resultPanel")->isVisible(), results);
        QCOMPARE(child<QWidget>(row, "offscreenResultWidget")->isVisible(), offscreenResult);
        QCOMPARE(child<QWidget>(row, "verticalLine3")->isVisible(), offscreenResult);
        QCOMPARE(child<QWidget>(row, "verticalLine0")->isVisible(), line0);
        QCOMPARE(row->isSelectable(), selectable);
        QCOMPARE(row->hasOffscreenCheck(), offscreenCheck);
        QVERIFY(!child<QWidget>(row, "incompatibleLabel")->isVisible());
        QCOMPARE(row->subresultIndex, -1);
        QVERIFY(row->onscreenTestId().empty());
        // Both checks start ticked in every kind, even where no check column is visible. This is
        // why a first click on a check turns it off.
        QVERIFY(row->isOnscreenChecked() && row->isOffscreenChecked());
        QCOMPARE(child<QLabel>(row, "titleLabel")->text(), QString("Ocean surface (FFT)"));
        // The row keeps the keys next to the translated texts, because localize() has to translate
        // them again.
        QCOMPARE(row->titleKey(), QString("TestTitle-cl_fft"));
        QCOMPARE(row->descriptionKey(), QString("TestDescription-cl_fft"));
    }

    void textsTranslateWithTheirArguments()
    {
        // The window is wide enough for both texts to fit, so the labels can be compared with the
        // full strings and not with shortened ones.
        Host host(1200);
        // The same list serves the title and the description. Each expected text contains the
        // argument once, so the second argument is left over and must not show up anywhere.
        const QStringList arguments{"OpenGL 4.3", "OpenGL 4.3"};
        TestWidget* row =
            host.add(makeRow(RowKind::Selection, "RowTitle-fixture", "RowDescription-fixture", arguments));
        TestWidget* unknown = host.add(makeRow(RowKind::Selection, "RowTitle-missing", "RowDescription-missing"));
        QVERIFY(host.show());
        QCOMPARE(child<QLabel>(row, "titleLabel")->text(), QString("Fixture workload (OpenGL 4.3)"));
        const QString full = "Runs the fixture workload. Requires OpenGL 4.3 to draw its frames and measures how "
                             "many frames the device computes in a second.";
        // This is the full text whatever the width of the row, while the label below may hold a
        // shortened one.
        QCOMPARE(row->translatedDescription(), full);
        QCOMPARE(child<QLabel>(row, "descriptionLabel")->text(), full);
        QCOMPARE(row->textArguments(), arguments);
        QCOMPARE(child<QLabel>(unknown, "titleLabel")->text(), QString("RowTitle-missing"));
        QCOMPARE(child<QLabel>(unknown, "descriptionLabel")->text(), QString("RowDescription-missing"));
    }

    // Uses one long text as title and description, so that both are too long at a width of 520,
    // and then widens the window to see the labels take in more of it.
    void elisionFollowsTheWidth()
    {
        Host host(520);
        TestWidget* row = host.add(makeRow(RowKind::PairedSelection, "RowDescription-long", "RowDescription-long"));
        QVERIFY(host.show());
        auto* title = child<QLabel>(row, "titleLabel");
        auto* description = child<QLabel>(row, "descriptionLabel");
        const QString full = QtUI::translate("RowDescription-long");
        const QString ellipsis(QChar(0x2026));

        const QString narrowTitle = title->text();
        const QString narrowDescription = description->text();
        QVERIFY2(narrowTitle.endsWith(ellipsis), qPrintable(narrowTitle));
        QVERIFY2(narrowDescription.endsWith(ellipsis), qPrintable(narrowDescription));
        // chopped(1) removes the ellipsis, and what is left must be an unchanged beginning of the
        // full text.
        QVERIFY(full.startsWith(narrowDescription.chopped(1)));
        // The title has a single line, so its shortened text, ellipsis included, may not be wider
        // than the label.
        QVERIFY(QFontMetrics(title->font()).horizontalAdvance(narrowTitle) <= title->width());
        // About two wrapped lines of the description.
        QVERIFY(QFontMetrics(description->font()).horizontalAdvance(narrowDescription)
                <= qRound(description->width() * 1.75));
        QVERIFY(QFontMetrics(description->font()).horizontalAdvance(narrowDescription) > description->width());

        host.window.resize(1100, 600);
        // The new width may reach the label through later events, so this waits for the text to
        // grow. By then the title must have grown too.
        QTRY_VERIFY(description->text().size() > narrowDescription.size());
        QVERIFY(title->text().size() > narrowTitle.size());
        // At the new width the description may still be shortened or may fit completely, and both
        // are right.
        QVERIFY(full.startsWith(description->text().chopped(1)) || description->text() == full);
    }

    // "any" needs one ticked column, "fully" needs all the columns that the row has, and the ids
    // follow the ticked columns with the on-screen one first. For a disabled row all of these are
    // empty or false, although its checks are still set.
    void checksAndSelectedIds_data()
    {
        QTest::addColumn<RowKind>("kind");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("onscreen");
        QTest::addColumn<bool>("offscreen");
        QTest::addColumn<bool>("any");
        QTest::addColumn<bool>("fully");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("ticked") << RowKind::Selection << true << true << true << true << true << QStringList{"cl_fft"};
        QTest::newRow("unticked") << RowKind::Selection << true << false << true << false << false << QStringList{};
        // An ordinary row has no off-screen column: its off-screen check counts for nothing.
        QTest::newRow("off-screen check ignored") << RowKind::Selection << true << true << false << true << true
                                                  << QStringList{"cl_fft"};
        QTest::newRow("pair, both") << RowKind::PairedSelection << true << true << true << true << true
                                    << QStringList{"cl_fft", "cl_fft_off"};
        QTest::newRow("pair, on-screen only") << RowKind::PairedSelection << true << true << false << true << false
                                              << QStringList{"cl_fft"};
        // An off-screen check alone is enough for "any" and selects the off-screen id by itself,
        // so the two columns do not depend on each other.
        QTest::newRow("pair, off-screen only") << RowKind::PairedSelection << true << false << true << true
                                               << false << QStringList{"cl_fft_off"};
        QTest::newRow("pair, neither") << RowKind::PairedSelection << true << false << false << false << false
                                       << QStringList{};
        QTest::newRow("disabled pair") << RowKind::PairedSelection << false << true << true << false << false
                                       << QStringList{};
        QTest::newRow("disabled row") << RowKind::Selection << false << true << true << false << false
                                      << QStringList{};
    }

    void checksAndSelectedIds()
    {
        QFETCH(RowKind, kind);
        QFETCH(bool, enabled);
        QFETCH(bool, onscreen);
        QFETCH(bool, offscreen);
        QFETCH(bool, any);
        QFETCH(bool, fully);
        QFETCH(QStringList, ids);
        // These are questions about state and not about painting, so the row needs no window, and
        // the unique_ptr deletes it.
        std::unique_ptr<TestWidget> row(makeRow(kind));
        row->setOnscreenTestId("cl_fft");
        if (kind == RowKind::PairedSelection)
            row->setOffscreenTestId("cl_fft_off");
        row->setOnscreenChecked(onscreen);
        row->setOffscreenChecked(offscreen);
        // Has to come after the checks, because a disabled row ignores attempts to change them and
        // the table's values would be lost.
        row->setEnabled(enabled);
        QCOMPARE(row->isAnyChecked(), any);
        QCOMPARE(row->isFullyChecked(), fully);
        QStringList selected;
        for (const std::string& id : row->selectedTestIds())
            selected << QString::fromStdString(id);
        QCOMPARE(selected, ids);
    }

    // setChecked() changes only the columns that the row shows. A single row therefore keeps its
    // hidden off-screen check on, which does no harm as that check is not counted.
    void setCheckedCoversTheColumnsOfTheRow()
    {
        std::unique_ptr<TestWidget> single(makeRow(RowKind::Selection));
        single->setChecked(false);
        QVERIFY(!single->isOnscreenChecked());
        QVERIFY(single->isOffscreenChecked());

        std::unique_ptr<TestWidget> pair(makeRow(RowKind::PairedSelection));
        pair->setChecked(false);
        QVERIFY(!pair->isOnscreenChecked());
        QVERIFY(!pair->isOffscreenChecked());

        // A disabled row keeps its checks whatever it is told.
        pair->setEnabled(false);
        pair->setChecked(true);
        pair->setOnscreenChecked(true);
        pair->setOffscreenChecked(true);
        // All three setters were called with true on the disabled row, and both checks are still
        // off as they were before.
        QVERIFY(!pair->isOnscreenChecked());
        QVERIFY(!pair->isOffscreenChecked());
    }

    void disabledRowShowsItsStatusInPlaceOfTheChecks()
    {
        Host host;
        TestWidget* pair = host.add(makeRow(RowKind::PairedSelection));
        TestWidget* single = host.add(makeRow(RowKind::Selection));
        QVERIFY(host.show());
        // Unticked on purpose: when the pair is enabled again below, its ticks can then only come
        // from setEnabled(true).
        pair->setChecked(false);
        QCOMPARE(colourIn(pair, "onscreenCheckWidget"), kWhite);
        QVERIFY(child<QWidget>(pair, "onscreenCheckWidget")->styleSheet().contains("url(:/checkbox_uncheck.png)"));

        for (TestWidget* row : {pair, single}) {
            row->setStatusText("Not supported");
            row->setEnabled(false);
            auto* status = child<QLabel>(row, "incompatibleLabel");
            QVERIFY(status->isVisible());
            QCOMPARE(status->text(), QString("Not supported"));
            // The tick is hidden but the on-screen column itself stays, painted grey, while the
            // off-screen column disappears completely.
            QVERIFY(!child<QWidget>(row, "onscreenCheckLabel")->isVisible());
            QVERIFY(!child<QWidget>(row, "offscreenCheckWidget")->isVisible());
            QCOMPARE(colourIn(row, "descriptionPanel"), QColor("#eee"));
            QCOMPARE(colourIn(row, "onscreenCheckWidget"), QColor("#eee"));
        }
        // Enabled again: every check column is back, ticked.
        for (TestWidget* row : {pair, single}) {
            row->setEnabled(true);
            QVERIFY(!child<QLabel>(row, "incompatibleLabel")->isVisible());
            QVERIFY(child<QWidget>(row, "onscreenCheckLabel")->isVisible());
            // The off-screen column may come back for the pair alone; enabling must not give the
            // single row a column that it did not have.
            QCOMPARE(child<QWidget>(row, "offscreenCheckWidget")->isVisible(), row == pair);
            QVERIFY(row->isFullyChecked());
        }
        QVERIFY(pair->isOffscreenChecked());
        QCOMPARE(colourIn(pair, "onscreenCheckWidget"), kTint);
        QCOMPARE(colourIn(pair, "offscreenCheckWidget"), kTint);
        QVERIFY(child<QWidget>(pair, "offscreenCheckWidget")->styleSheet().contains("url(:/checkbox_check.png)"));
        // The columns line up with the other rows again.
        QCOMPARE(child<QWidget>(pair, "onscreenCheckWidget")->width(),
                 child<QWidget>(single, "onscreenCheckWidget")->width());
    }

    // Checks start on, so an accepted click reports toggled(0), followed by clicked. The result
    // slots hand over the id of their own column, and a click on a selectable row reports the
    // description before the selection.
    void clickSlots_data()
    {
        QTest::addColumn<RowKind>("kind");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("on-screen check") << RowKind::Selection << true << "clickCheckOnscreen"
                                         << QStringList{"toggled(0)", "clicked"};
        QTest::newRow("off-screen check") << RowKind::PairedSelection << true << "clickCheckOffscreen"
                                          << QStringList{"toggled(0)", "clicked"};
        // The signals are sent for a disabled row as well, but its check cannot change, so the
        // reported state is still 1.
        QTest::newRow("check of a disabled row") << RowKind::Selection << false << "clickCheckOnscreen"
                                                 << QStringList{"toggled(1)", "clicked"};
        QTest::newRow("on-screen result") << RowKind::PairedResult << true << "clickResultOnscreen"
                                          << QStringList{"result(cl_fft)"};
        QTest::newRow("off-screen result") << RowKind::PairedResult << true << "clickResultOffscreen"
                                           << QStringList{"result(cl_fft_off)"};
        QTest::newRow("description") << RowKind::Selection << true << "clickDescription"
                                     << QStringList{"description"};
        QTest::newRow("description of a selectable row") << RowKind::Selectable << true << "clickDescription"
                                                         << QStringList{"description", "selected"};
    }

    // Calls the slots by name without any mouse event, which separates what a click does from the
    // question of where it counts; clickAreas covers the second part.
    void clickSlots()
    {
        QFETCH(RowKind, kind);
        QFETCH(bool, enabled);
        QFETCH(QString, slot);
        QFETCH(QStringList, events);
        std::unique_ptr<TestWidget> row(makeRow(kind));
        row->setOnscreenTestId("cl_fft");
        row->setOffscreenTestId("cl_fft_off");
        row->setEnabled(enabled);
        // Recording starts after the ids and the enabled state are set, so the list holds just
        // what the slot sends.
        QStringList* seen = record(row.get());
        // The row lives in this thread, so the slot runs before the call returns. The result is
        // false when no slot has that name, which catches a renamed one.
        QVERIFY(QMetaObject::invokeMethod(row.get(), slot.toLatin1().constData()));
        QCOMPARE(*seen, events);
        // The description click is sent for every kind, but it selects the row only if that row is
        // selectable.
        if (slot == "clickDescription")
            QCOMPARE(row->isSelected(), kind == RowKind::Selectable);
    }

    // A click counts when press and release fall in the same area. An area may span several parts,
    // such as the icon, the title and the description, while each check or result column is an
    // area of its own.
    void clickAreas_data()
    {
        QTest::addColumn<RowKind>("kind");
        QTest::addColumn<QString>("pressOn");
        QTest::addColumn<QString>("releaseOn");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QStringList>("events");
        const Qt::MouseButton left = Qt::LeftButton;
        QTest::newRow("check column") << RowKind::Selection << "onscreenCheckWidget" << "onscreenCheckWidget" << left
                                      << QStringList{"toggled(0)", "clicked"};
        QTest::newRow("off-screen check column") << RowKind::PairedSelection << "offscreenCheckWidget"
                                                 << "offscreenCheckWidget" << left
                                                 << QStringList{"toggled(0)", "clicked"};
        QTest::newRow("check column, released on the title") << RowKind::Selection << "onscreenCheckWidget"
                                                             << "titleLabel" << left << QStringList{};
        QTest::newRow("one check column to the other") << RowKind::PairedSelection << "onscreenCheckWidget"
                                                       << "offscreenCheckWidget" << left << QStringList{};
        // Pressing on the title and releasing on the description is one click, because both belong
        // to the same area.
        QTest::newRow("title") << RowKind::Selection << "titleLabel" << "descriptionLabel" << left
                               << QStringList{"description"};
        QTest::newRow("title, released on the check") << RowKind::Selection << "titleLabel"
                                                      << "onscreenCheckWidget" << left << QStringList{};
        // The line between the columns belongs to no area, so a click on it has no effect at all.
        QTest::newRow("separator line") << RowKind::Selection << "verticalLine0" << "verticalLine0" << left
                                        << QStringList{};
        QTest::newRow("right button") << RowKind::Selection << "onscreenCheckWidget" << "onscreenCheckWidget"
                                      << Qt::RightButton << QStringList{};
        QTest::newRow("result") << RowKind::Result << "onscreenResultWidget" << "onscreenResultWidget" << left
                                << QStringList{"result(cl_fft)"};
        QTest::newRow("off-screen result") << RowKind::PairedResult << "offscreenResultWidget"
                                           << "offscreenResultWidget" << left << QStringList{"result(cl_fft_off)"};
        QTest::newRow("selectable title") << RowKind::Selectable << "testIconLabel" << "titleLabel" << left
                                          << QStringList{"description", "selected"};
    }

    void clickAreas()
    {
        QFETCH(RowKind, kind);
        QFETCH(QString, pressOn);
        QFETCH(QString, releaseOn);
        QFETCH(Qt::MouseButton, button);
        QFETCH(QStringList, events);
        Host host;
        TestWidget* row = host.add(makeRow(kind));
        row->setOnscreenTestId("cl_fft");
        row->setOffscreenTestId("cl_fft_off");
        // The window has to be shown before the points are computed, since the parts get their
        // final places from the layout.
        QVERIFY(host.show());
        QStringList* seen = record(row);
        QTest::mousePress(row, button, {}, centreOf(row, pressOn.toLatin1().constData()));
        QTest::mouseRelease(row, button, {}, centreOf(row, releaseOn.toLatin1().constData()));
        QCOMPARE(*seen, events);
    }

    // Goes through several results on one row, so every step also shows that the state of the step
    // before it is gone.
    void resultTexts()
    {
        Host host;
        TestWidget* row = host.add(makeRow(RowKind::PairedResult));
        QVERIFY(host.show());
        auto* major = child<QLabel>(row, "onscreenMajorLabel");
        auto* minor = child<QLabel>(row, "onscreenMinorLabel");

        row->setOnscreenResult("1234 points", "57.1 FPS");
        QCOMPARE(row->onscreenMajorText(), QString("1234 points"));
        QCOMPARE(minor->text(), QString("57.1 FPS"));
        QVERIFY(minor->isVisible());
        // With a second line below it, the main result sits at the bottom of its label, next to
        // that line. Without one, as in the next step, it is centred.
        QCOMPARE(major->alignment(), Qt::AlignHCenter | Qt::AlignBottom);

        row->setOnscreenResult("FAILED", "");
        QVERIFY(!minor->isVisible());
        QCOMPARE(major->alignment(), Qt::Alignment(Qt::AlignCenter));

        row->setOffscreenResult("99 points", "");
        QCOMPARE(row->offscreenMajorText(), QString("99 points"));
        QVERIFY(!child<QLabel>(row, "offscreenMinorLabel")->isVisible());

        QVERIFY(row->isOnscreenArrowVisible());
        row->setOnscreenArrowVisible(false);
        QVERIFY(!row->isOnscreenArrowVisible());
        row->setOffscreenArrowVisible(false);
        QVERIFY(!child<QLabel>(row, "offscreenArrowLabel")->isVisible());

        // Hiding the off-screen result must take its separator along, or a line would remain next
        // to nothing.
        row->setOffscreenResultVisible(false);
        QVERIFY(!child<QWidget>(row, "offscreenResultWidget")->isVisible());
        QVERIFY(!child<QWidget>(row, "verticalLine3")->isVisible());
    }

    // The icon's file name is the test id without "_off" and with ".png" added, because an
    // off-screen variant shares the picture of its on-screen test.
    void iconFollowsTheIds_data()
    {
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("picture");
        QTest::newRow("on-screen id") << QStringList{"on:cl_fft"} << "cl_fft.png";
        QTest::newRow("off-screen id: its on-screen test's icon") << QStringList{"off:cl_fft_off"} << "cl_fft.png";
        // The two ids share one icon label, so setting either of them replaces the picture.
        QTest::newRow("the last call wins") << QStringList{"on:cl_fft", "off:cl_bitcoin_off"} << "cl_bitcoin.png";
        QTest::newRow("test id") << QStringList{"id:cl_tvl1"} << "cl_tvl1.png";
        // Every "_off" is removed and not just the one at the end: cl_off_fft_off becomes cl_fft.
        QTest::newRow("every _off goes") << QStringList{"off:cl_off_fft_off"} << "cl_fft.png";
    }

    void iconFollowsTheIds()
    {
        QFETCH(QStringList, calls);
        QFETCH(QString, picture);
        std::unique_ptr<TestWidget> row(makeRow(RowKind::Selection));
        for (const QString& call : calls) {
            // Takes everything behind the first colon, so "off:cl_fft_off" gives the id
            // "cl_fft_off", and the part before the colon chooses the setter.
            const std::string id = call.section(':', 1).toStdString();
            if (call.startsWith("on:"))
                row->setOnscreenTestId(id);
            else if (call.startsWith("off:"))
                row->setOffscreenTestId(id);
            else
                row->setTestId(id);
        }
        QCOMPARE(child<QLabel>(row.get(), "testIconLabel")->styleSheet(),
                 QString("QLabel#testIconLabel { border-image: url(:/%1) 0 0 0 0 stretch stretch; }").arg(picture));
    }

    // Compares painted icons and not style sheets, so it also notices a picture that is named
    // correctly but not drawn.
    void offscreenIdShowsTheSamePicture()
    {
        Host host;
        TestWidget* onscreen = host.add(makeRow(RowKind::Selection));
        TestWidget* offscreen = host.add(makeRow(RowKind::Selection));
        TestWidget* other = host.add(makeRow(RowKind::Selection));
        onscreen->setOnscreenTestId("cl_fft");
        offscreen->setOffscreenTestId("cl_fft_off");
        other->setOnscreenTestId("cl_bitcoin");
        QVERIFY(host.show());
        auto icon = [](TestWidget* row) { return child<QLabel>(row, "testIconLabel")->grab().toImage(); };
        QCOMPARE(icon(offscreen), icon(onscreen));
        // Without a third row with another icon, the comparison above would also pass if all icons
        // were blank.
        QVERIFY(icon(other) != icon(onscreen));
    }

    void selectableRowsTintInTheirList()
    {
        SelectableScrollWidget list;
        list.resize(760, 400);
        TestWidget* rows[2];
        // The loop variable refers to the array element itself, so the new pointers are stored in
        // rows for the checks below.
        for (TestWidget*& row : rows) {
            row = makeRow(RowKind::Selectable);
            list.addSelectableWidget(row);
        }
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.setCurrentRow(1);
        // QCOMPARE needs the same type on both sides, so the row is cast to the base class that
        // the list works with.
        QCOMPARE(list.currentItem(), static_cast<SelectableWidget*>(rows[1]));
        QCOMPARE(colourIn(rows[1], "descriptionPanel"), kTint);
        QCOMPARE(colourIn(rows[0], "descriptionPanel"), kWhite);

        // The selection now moves by a click on a row and no longer by a call to the list. The old
        // row has to lose its tint in both cases.
        QTest::mouseClick(rows[0], Qt::LeftButton, {}, centreOf(rows[0], "titleLabel"));
        QCOMPARE(list.currentItem(), static_cast<SelectableWidget*>(rows[0]));
        QCOMPARE(colourIn(rows[0], "descriptionPanel"), kTint);
        QCOMPARE(colourIn(rows[1], "descriptionPanel"), kWhite);
    }

    void localizeTranslatesAgain()
    {
        // The argument "x" has to show up in the Hungarian title, which proves that the row kept
        // its arguments and not just its keys.
        Host host(1200);
        TestWidget* row = host.add(makeRow(RowKind::Selection, "RowTitle-fixture", "RowDescription-fixture", {"x"}));
        row->setStatusText(QtUI::translate("NotSupported"));
        QVERIFY(host.show());
        QtUI::Dictionary::instance()->setLanguage("hu_HU");
        // The row is told explicitly to translate its texts again after the language has changed.
        row->localize();
        QCOMPARE(child<QLabel>(row, "titleLabel")->text(), QString("Próba feladat (x)"));
        QCOMPARE(child<QLabel>(row, "descriptionLabel")->text(), QString("A próba feladat leírása."));
        // A status text keeps the language it was set in.
        QCOMPARE(child<QLabel>(row, "incompatibleLabel")->text(), QString("Not supported"));
    }

    // Group headers -------------------------------------------------------------------------------

    void headerKinds_data()
    {
        QTest::addColumn<HeaderKind>("kind");
        QTest::addColumn<bool>("columns");
        QTest::addColumn<bool>("checkBox");
        QTest::newRow("header") << HeaderKind::Plain << false << false;
        QTest::newRow("column header") << HeaderKind::Columns << true << false;
        QTest::newRow("checkable header") << HeaderKind::Checkable << false << true;
        QTest::newRow("checkable column header") << HeaderKind::CheckableColumns << true << true;
    }

    void headerKinds()
    {
        QFETCH(HeaderKind, kind);
        QFETCH(bool, columns);
        QFETCH(bool, checkBox);
        Host host;
        GroupWidget* header = host.add(makeHeader(kind));
        QVERIFY(host.show());
        QCOMPARE(header->objectName(), QString("GroupWidget"));
        QCOMPARE(header->height(), 35);
        QCOMPARE(child<QWidget>(header, "onOffscreenWidget")->isVisible(), columns);
        QCOMPARE(child<QWidget>(header, "verticalLine0")->isVisible(), columns);
        QCOMPARE(child<QWidget>(header, "checkLabel")->isVisible(), checkBox);
        QCOMPARE(child<QLabel>(header, "groupLabel")->text(), QString("Fixture group"));
        // The captions have their texts in every kind, even where the columns are hidden.
        QCOMPARE(child<QLabel>(header, "onscreenLabel")->text(), QString("Onscreen"));
        QCOMPARE(child<QLabel>(header, "offscreenLabel")->text(), QString("Offscreen"));
        // A header starts checked whether or not it has a check box, just as the checks of a test
        // row do.
        QVERIFY(header->isChecked());
        QCOMPARE(header->nameKey(), QString("GroupTitle-fixture"));
        QCOMPARE(colourIn(header, "widget"), QColor("#a4e268"));
    }

    // Headers and rows are separate widgets with layouts of their own, so nothing but matching
    // widths keeps the captions above their columns. One header is compared with a row of checks
    // and one with a row of results.
    void headersLineUpWithTheRowColumns()
    {
        Host host;
        GroupWidget* header = host.add(makeHeader(HeaderKind::CheckableColumns));
        TestWidget* pair = host.add(makeRow(RowKind::PairedSelection));
        GroupWidget* resultHeader = host.add(makeHeader(HeaderKind::Columns));
        TestWidget* results = host.add(makeRow(RowKind::PairedResult));
        QVERIFY(host.show());
        // Gives the left edge and the width of a part in its row. The rows share the left edge of
        // the window, so equal pairs mean columns that are exactly aligned.
        auto span = [](QWidget* row, const char* part) {
            QWidget* widget = child<QWidget>(row, part);
            return QPair<int, int>(widget->mapTo(row, QPoint(0, 0)).x(), widget->width());
        };
        QCOMPARE(span(header, "onscreenLabel"), span(pair, "onscreenCheckWidget"));
        QCOMPARE(span(header, "offscreenLabel"), span(pair, "offscreenCheckWidget"));
        QCOMPARE(span(resultHeader, "onscreenLabel"), span(results, "onscreenResultWidget"));
        QCOMPARE(span(resultHeader, "offscreenLabel"), span(results, "offscreenResultWidget"));
    }

    void headerClicks_data()
    {
        QTest::addColumn<HeaderKind>("kind");
        QTest::addColumn<QPoint>("releaseAt");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("checked");
        // About the middle of the header's height of 35 and near its left end.
        const QPoint inside(20, 17);
        // Without a check box the click is still reported, but there is nothing to toggle, so the
        // header stays checked.
        QTest::newRow("without a check box") << HeaderKind::Columns << inside << Qt::LeftButton << true
                                             << QStringList{"clicked"} << true;
        QTest::newRow("with a check box") << HeaderKind::Checkable << inside << Qt::LeftButton << true
                                          << QStringList{"toggled(0)", "clicked"} << false;
        // A header differs from a test row here: the release point lies far outside, and the click
        // still counts. What matters is where the button was pressed.
        QTest::newRow("dragged off before the release")
            << HeaderKind::CheckableColumns << QPoint(-40, 300) << Qt::LeftButton << true
            << QStringList{"toggled(0)", "clicked"} << false;
        QTest::newRow("right button") << HeaderKind::Checkable << inside << Qt::RightButton << true << QStringList{}
                                      << true;
        QTest::newRow("disabled") << HeaderKind::Checkable << inside << Qt::LeftButton << false << QStringList{}
                                  << true;
    }

    void headerClicks()
    {
        QFETCH(HeaderKind, kind);
        QFETCH(QPoint, releaseAt);
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, enabled);
        QFETCH(QStringList, events);
        QFETCH(bool, checked);
        Host host;
        GroupWidget* header = host.add(makeHeader(kind));
        // Disabled before the press, so the row of the table with "disabled" checks that the
        // header neither reports the click nor changes its state.
        header->setEnabled(enabled);
        QVERIFY(host.show());
        QStringList seen;
        // The toggled signal is expected before clicked, so a receiver of clicked can already read
        // the new state.
        connect(header, &GroupWidget::toggled, this, [&seen](bool on) { seen << QString("toggled(%1)").arg(on); });
        connect(header, &GroupWidget::clicked, this, [&seen] { seen << "clicked"; });
        QTest::mousePress(header, button, {}, QPoint(20, 17));
        QTest::mouseRelease(header, button, {}, releaseAt);
        QCOMPARE(seen, events);
        QCOMPARE(header->isChecked(), checked);
        // The picture follows the state in every kind, also in a header whose check box is hidden.
        const QString picture = checked ? "group_checkbox_check.png" : "group_checkbox_uncheck.png";
        QVERIFY(child<QLabel>(header, "checkLabel")->styleSheet().contains("url(:/" + picture + ")"));
        if (!enabled)
            QCOMPARE(colourIn(header, "widget"), QColor("#ccc"));
    }

    // Setting the state from code sends no signal. That lets a caller bring the header in line
    // with its rows without being called back for it.
    void headerSetCheckedChangesTheLookOnly()
    {
        Host host;
        GroupWidget* header = host.add(makeHeader(HeaderKind::Checkable));
        QVERIFY(host.show());
        QSignalSpy toggled(header, &GroupWidget::toggled);
        // Taken while the header is still in its initial checked state, as the reference for both
        // comparisons below.
        const QImage on = child<QLabel>(header, "checkLabel")->grab().toImage();
        header->setChecked(false);
        QVERIFY(!header->isChecked());
        QCOMPARE(toggled.count(), 0);
        QVERIFY(child<QLabel>(header, "checkLabel")->grab().toImage() != on);
        header->setChecked(true);
        QCOMPARE(child<QLabel>(header, "checkLabel")->grab().toImage(), on);
    }

    // Translates the group name and both captions again. The header needs no window for this, and
    // init() switches the language back for the next test.
    void headerLocalize()
    {
        std::unique_ptr<GroupWidget> header(makeHeader(HeaderKind::CheckableColumns));
        QtUI::Dictionary::instance()->setLanguage("hu_HU");
        header->localize();
        QCOMPARE(child<QLabel>(header.get(), "groupLabel")->text(), QString("Próba csoport"));
        QCOMPARE(child<QLabel>(header.get(), "onscreenLabel")->text(), QString("Képernyőn"));
        QCOMPARE(child<QLabel>(header.get(), "offscreenLabel")->text(), QString("Háttérben"));
    }

    // Pictures at the screen's pixel ratio (run once more on a screen scaled by two) -------------

    void highDensityPictures()
    {
        DeviceWidget device;
        const double ratio = device.devicePixelRatioF();
        // In the run that asks for a scale of two, the ratio has to be exactly that. Otherwise
        // this test would quietly repeat the ordinary case.
        if (qgetenv("QT_SCALE_FACTOR") == "2")
            QCOMPARE(ratio, 2.0);
        const bool retina = ratio > 1.0;
        const QString prefix = retina ? "retina_" : "";

        // Compared with the flag and not just required, so at a ratio of 1 the high-density name
        // must be absent. The same holds for the radio button and the arrows below.
        QCOMPARE(child<QLabel>(&device, "imageLabel")->styleSheet().contains("url(:/retina_cpu.png)"), retina);
        QCOMPARE(device.radioButton()->styleSheet().contains("url(:/retina_checkbox_uncheck.png)"), retina);
        // Setting the type replaces the initial picture, and the new name has to get the same
        // prefix.
        device.setType("CPU-iGPU");
        QVERIFY(child<QLabel>(&device, "imageLabel")->styleSheet().contains("url(:/" + prefix + "config_soc.png)"));

        std::unique_ptr<TestWidget> row(makeRow(RowKind::PairedSelection));
        for (const char* arrow : {"openArrowLabel", "onscreenArrowLabel", "offscreenArrowLabel"})
            QCOMPARE(child<QLabel>(row.get(), arrow)->styleSheet().contains("url(:/retina_arrow.png)"), retina);
        // The row starts ticked, so this is the ticked picture. The off-screen check is cleared
        // next to see the other one.
        QVERIFY(child<QWidget>(row.get(), "onscreenCheckWidget")
                    ->styleSheet()
                    .contains("url(:/" + prefix + "checkbox_check.png)"));
        row->setOffscreenChecked(false);
        QVERIFY(child<QWidget>(row.get(), "offscreenCheckWidget")
                    ->styleSheet()
                    .contains("url(:/" + prefix + "checkbox_uncheck.png)"));
        // Test icons have no high-density variant.
        row->setOnscreenTestId("cl_fft");
        QVERIFY(child<QLabel>(row.get(), "testIconLabel")->styleSheet().contains("url(:/cl_fft.png)"));

        std::unique_ptr<GroupWidget> header(makeHeader(HeaderKind::Checkable));
        QVERIFY(child<QLabel>(header.get(), "checkLabel")
                    ->styleSheet()
                    .contains("url(:/" + prefix + "group_checkbox_check.png)"));
        // A style sheet can name a picture that does not exist, so the files are looked up under
        // the prefix of this run. Each of the two runs covers one set.
        for (const char* picture : {"cpu", "config_soc", "checkbox_check", "checkbox_uncheck", "arrow",
                                       "group_checkbox_check", "group_checkbox_uncheck"})
            QVERIFY2(QFile::exists(":/" + prefix + picture + ".png"), picture);
    }
};

// Creates the application object that widgets need and runs the slots. The meta-object code is
// included after it because the class is declared in this source file and not in a header.
QTEST_MAIN(TestRows)
#include "tst_rows.moc"

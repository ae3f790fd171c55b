// The two-line row of the results page's lists: texts, bold major line, selection tint.
#include "resultshistoryitemwidget.h"

#include "builtinresources.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Looks the label up by object name among all descendants of the row. The result is null when no
// label has that name, and the tests use it without a check, so the names here must match those in
// the row's form.
QLabel* label(ResultsHistoryItemWidget& row, const char* name)
{
    return row.findChild<QLabel*>(name);
}

// The colour the row shows in the middle of its container, as a user sees it.
QColor shownColour(ResultsHistoryItemWidget& row)
{
    // The sample point lies 3 pixels from the container's right edge at half its height, away from
    // the left-aligned texts. It is mapped to the row because the picture is grabbed from the row,
    // not from the container.
    QWidget* container = row.findChild<QWidget*>("containerWidget");
    const QImage image = row.grab().toImage();
    const QPoint p = container->mapTo(&row, QPoint(container->width() - 3, container->height() / 2));
    return image.pixelColor(p);
}

} // namespace

// Each test builds its own row, so no selection or boldness carries over from one to the next.
// Only the resources registered in initTestCase() are shared.
class TestResultsHistoryItemWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QtUI::registerBuiltinResources(); }

    // An empty minor text is the case that changes the layout: the minor label hides and the major
    // one moves from the bottom to the vertical centre.
    void texts_data()
    {
        QTest::addColumn<QString>("major");
        QTest::addColumn<QString>("minor");
        QTest::addColumn<bool>("minorShown");
        QTest::addColumn<Qt::Alignment>("majorAlignment");
        QTest::newRow("history entry") << "05 Mar 2026 14:03:27" << "Intel(R): CPU" << true
                                       << Qt::Alignment(Qt::AlignLeft | Qt::AlignBottom);
        QTest::newRow("one line sits in the middle") << "Best Results" << "" << false
                                                     << Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter);
        // With Qt's automatic text format the tags would vanish and leave a bold GPU, so this row
        // guards the plain text format of both labels.
        QTest::newRow("markup shows as it is") << "<b>GPU</b>" << "<i>driver</i>" << true
                                               << Qt::Alignment(Qt::AlignLeft | Qt::AlignBottom);
        // Six repeats give a major text of 228 characters, far more than fits on one line of a 410
        // pixel list.
        QTest::newRow("long texts wrap inside the row")
            << QString("Latest results - 05 Mar 2026 14:03:27 ").repeated(6)
            << QString("NVIDIA Corporation: NVIDIA GeForce RTX 4090 ").repeated(6) << true
            << Qt::Alignment(Qt::AlignLeft | Qt::AlignBottom);
    }

    void texts()
    {
        QFETCH(QString, major);
        QFETCH(QString, minor);
        QFETCH(bool, minorShown);
        QFETCH(Qt::Alignment, majorAlignment);
        QWidget list;
        list.resize(410, 200);
        ResultsHistoryItemWidget row(major, minor, &list);
        list.show();
        // isVisible() is true only once the ancestors are shown too, so the visibility checks
        // below need the list on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        QCOMPARE(row.objectName(), QString("ResultsHistoryItemWidget"));
        QCOMPARE(row.majorText(), major);
        QCOMPARE(row.minorText(), minor);
        QCOMPARE(label(row, "minorLabel")->isVisible(), minorShown);
        QCOMPARE(label(row, "majorLabel")->alignment(), majorAlignment);
        QCOMPARE(label(row, "majorLabel")->textFormat(), Qt::PlainText);
        QCOMPARE(label(row, "minorLabel")->textFormat(), Qt::PlainText);
        QVERIFY(label(row, "majorLabel")->wordWrap());
        QVERIFY(!label(row, "arrowLabel")->isVisible());
        // The list is 200 high and has no layout, so 44 is the row's own height, and it must hold
        // for the long texts as well.
        QCOMPARE(row.height(), 44);
    }

    void boldComesAndGoesWhileTheSizesStay()
    {
        ResultsHistoryItemWidget row("Best Results", "", nullptr);
        QLabel* major = label(row, "majorLabel");
        QLabel* minor = label(row, "minorLabel");
        // The sequence covers switching on, off and on again, so a style that only ever adds
        // boldness would fail at the second step.
        for (bool bold : {true, false, true}) {
            row.setMajorBold(bold);
            // A style sheet reaches font() and palette() only when the widget is polished. This
            // row is never shown, so polishing has to be forced before the values are read.
            major->ensurePolished();
            minor->ensurePolished();
            QCOMPARE(major->font().bold(), bold);
            QCOMPARE(major->font().pixelSize(), 14);
            QCOMPARE(minor->font().pixelSize(), 12);
            QCOMPARE(major->palette().color(QPalette::WindowText), QColor("#444"));
        }
        row.setMajorBold(false);
        // After four calls the sheet holds a single rule, which shows that setMajorBold() replaces
        // the text instead of appending to it. The comparison is exact, down to the trailing
        // space.
        QCOMPARE(major->styleSheet(), QString("QLabel#majorLabel { font-weight: normal; } "));
    }

    void selectionTintsTheRow()
    {
        QWidget list;
        list.resize(410, 44);
        ResultsHistoryItemWidget row("05 Mar 2026 14:03:27", "CPU", &list);
        row.resize(410, 44);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QSignalSpy selected(&row, &SelectableWidget::selected);

        QCOMPARE(row.property("selectColor").toString(), QString("#dbf4c4"));
        QCOMPARE(row.property("unselectColor").toString(), QString("#fff"));
        QCOMPARE(shownColour(row), QColor("#ffffff"));

        // The point lies inside the 410 x 44 row, and the click has to both emit selected() and
        // change the colour.
        QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(200, 20));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(shownColour(row), QColor("#dbf4c4"));
        row.deselect();
        QCOMPARE(shownColour(row), QColor("#ffffff"));

        // A row that no longer colours keeps what it shows, also its green.
        row.select();
        row.setSelectable(false);
        row.deselect();
        QCOMPARE(shownColour(row), QColor("#dbf4c4"));
        // The click and the one select() call since then make two. Neither deselect() nor
        // setSelectable() may add to the count.
        QCOMPARE(selected.count(), 2);

        // Selectable again, it follows the selection once more.
        row.setSelectable(true);
        // The repeated call must have no further effect: one deselect() below still has to bring
        // back white.
        row.setSelectable(true);
        row.deselect();
        QCOMPARE(shownColour(row), QColor("#ffffff"));
        row.setSelectable(false);
        row.select();
        QCOMPARE(shownColour(row), QColor("#ffffff"));
    }
};

QTEST_MAIN(TestResultsHistoryItemWidget)
#include "tst_resultshistoryitemwidget.moc"

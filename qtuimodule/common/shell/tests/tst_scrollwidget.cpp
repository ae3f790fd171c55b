// The scroll list, the single selection over it and the selectable rows, as signal sequences.
#include "scrollwidget.h"
#include "selectablescrollwidget.h"
#include "selectablewidget.h"

#include <QtTest>

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The widget is made without a parent, so the list it is added to takes it over. Its exact height
// lets the tests predict positions and the content height to the pixel.
QWidget* fixedHeight(int height)
{
    auto* w = new QWidget;
    w->setFixedHeight(height);
    return w;
}

// The object name is what the recorded signals are compared by, and 40 pixels of height leave room
// for a click at (10, 10).
SelectableWidget* row(const QString& name)
{
    auto* w = new SelectableWidget;
    w->setObjectName(name);
    w->setFixedHeight(40);
    return w;
}

// A null object gives "none", so the first selection, which has no previous item, reads "current A
// previous none".
QString nameOf(QObject* o)
{
    return o ? o->objectName() : QString("none");
}

// Records the selection signals of a list and its rows in the order they arrive.
class Recorder {
public:
    explicit Recorder(SelectableScrollWidget& list) : list_(list)
    {
        QObject::connect(&list, &SelectableScrollWidget::currentItemChanged,
                         [this](SelectableWidget* current, SelectableWidget* previous) {
                             calls << "current " + nameOf(current) + " previous " + nameOf(previous);
                         });
        QObject::connect(&list, &SelectableScrollWidget::currentRowChanged,
                         [this](int r) { calls << QString("row %1").arg(r); });
    }
    // Only deselected is recorded for a row: its selection already shows through the list's own
    // two signals.
    void watch(SelectableWidget* w)
    {
        QObject::connect(w, &SelectableWidget::deselected,
                         [this, w] { calls << "deselected " + w->objectName(); });
    }
    // Empties the record, so that each comparison covers only the signals since the last call.
    QStringList take()
    {
        QStringList c = calls;
        calls.clear();
        return c;
    }

private:
    SelectableScrollWidget& list_;
    QStringList calls;
};

} // namespace

// Qt Test runs each private slot as a test of its own, and each builds its own list or row, so no
// selection or scroll position carries over from one to the next.
class TestScrollWidget : public QObject {
    Q_OBJECT

private slots:
    void stacksWidgetsAboveTheSpacer()
    {
        ScrollWidget list;
        QCOMPARE(list.count(), 0);
        auto* layout = list.findChild<QWidget*>("scrollAreaWidgetContents")->layout();
        // Even an empty list has one layout item, the spacer. The layout therefore holds count() +
        // 1 items, and the spacer sits at index count().
        QCOMPARE(layout->count(), 1);
        QVERIFY(layout->itemAt(0)->spacerItem());
        // Index 0 is the spacer here: it must come back as null, not as an item.
        QCOMPARE(list.widgetAt(0), nullptr);

        QWidget* a = fixedHeight(30);
        QWidget* b = fixedHeight(40);
        QWidget* c = fixedHeight(50);
        for (QWidget* w : {a, b, c})
            list.addWidget(w);
        // Taller than the 120 pixels of content, so that the spacer has room left to fill; the
        // positions are set once the shown window is laid out.
        list.resize(300, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.count(), 3);
        QCOMPARE(list.widgetAt(0), a);
        QCOMPARE(list.widgetAt(1), b);
        QCOMPARE(list.widgetAt(2), c);
        QCOMPARE(list.widgetAt(3), nullptr);
        QVERIFY(layout->itemAt(3)->spacerItem());
        // 30 + 40 + 50: neither margins nor gaps between the items add to it, and the spacer does
        // not count.
        QCOMPARE(list.contentHeight(), 120);
        // Packed at the top, in the order of adding.
        QCOMPARE(a->y(), 0);
        QCOMPARE(b->y(), 30);
        QCOMPARE(c->y(), 70);
    }

    void clearDeletesTheWidgets()
    {
        ScrollWidget list;
        // Clearing a list that never had an item is allowed and changes nothing.
        list.clear();
        QCOMPARE(list.count(), 0);
        QPointer<QWidget> a = fixedHeight(10);
        QPointer<QWidget> b = fixedHeight(10);
        list.addWidget(a);
        list.addWidget(b);
        list.clear();
        // QPointer turns null when its object is destroyed. No event loop runs between clear() and
        // this check, so the widgets must be deleted at once, not later.
        QVERIFY(a.isNull());
        QVERIFY(b.isNull());
        QCOMPARE(list.count(), 0);
        QWidget* next = fixedHeight(10);
        list.addWidget(next);
        QCOMPARE(list.widgetAt(0), next);
        QCOMPARE(list.count(), 1);
    }

    void insertAndRemoveKeepTheSpacerLast()
    {
        ScrollWidget list;
        auto* layout = list.findChild<QWidget*>("scrollAreaWidgetContents")->layout();
        // A position without a widget is written as "none", so that a gap in the list shows in the
        // comparison.
        auto order = [&list] {
            QStringList names;
            for (int i = 0; i < list.count(); ++i)
                names << (list.widgetAt(i) ? list.widgetAt(i)->objectName() : QString("none"));
            return names;
        };
        auto named = [](const char* name) {
            QWidget* w = fixedHeight(10);
            w->setObjectName(name);
            return w;
        };
        QPointer<QWidget> a = named("a");
        QPointer<QWidget> b = named("b");
        list.addWidget(a);
        list.addWidget(b);
        // An index out of range is brought to the nearest end. From a, b: 0 gives first, a, b; 99
        // puts last at the end, still above the spacer; -3 counts as 0 and puts front before
        // first; 2 then puts middle between first and a.
        list.insertWidget(0, named("first"));
        list.insertWidget(99, named("last"));
        list.insertWidget(-3, named("front"));
        list.insertWidget(2, named("middle"));
        QCOMPARE(order(), (QStringList{"front", "first", "middle", "a", "b", "last"}));
        QVERIFY(layout->itemAt(list.count())->spacerItem());

        QVERIFY(list.removeWidget(a));
        QVERIFY(a.isNull());
        QCOMPARE(order(), (QStringList{"front", "first", "middle", "b", "last"}));
        QWidget foreign;
        // A widget that is not in the list is refused and left alone. This one lives on the stack,
        // so deleting it would be an error.
        QVERIFY(!list.removeWidget(&foreign));
        QVERIFY(!list.removeWidget(nullptr));

        // An item deleted from elsewhere leaves no gap for the next one, and is no longer counted.
        delete b.data();
        QCOMPARE(list.count(), 4);
        QCOMPARE(order(), (QStringList{"front", "first", "middle", "last"}));
        list.addWidget(named("after"));
        QCOMPARE(order(), (QStringList{"front", "first", "middle", "last", "after"}));
        QVERIFY(layout->itemAt(list.count())->spacerItem());
        QCOMPARE(layout->count(), list.count() + 1);
    }

    void itemsLiveInTheContentWidget()
    {
        ScrollWidget list;
        QWidget* content = list.contentWidget();
        QCOMPARE(content, list.findChild<QWidget*>("scrollAreaWidgetContents"));
        // Being a child of the content widget does not make it an item yet: addWidget still has to
        // put it in the layout. The other one starts as a child of the list itself and is given
        // the content widget as its parent.
        auto* inPlace = new QWidget(content);
        auto* moved = new QWidget(&list);
        list.addWidget(inPlace);
        list.addWidget(moved);
        QCOMPARE(inPlace->parentWidget(), content);
        QCOMPARE(moved->parentWidget(), content);
        QCOMPARE(list.widgetAt(0), inPlace);
        QCOMPARE(list.widgetAt(1), moved);
    }

    void reportsScrollPositionAndSize()
    {
        ScrollWidget list;
        for (int i = 0; i < 20; ++i)
            list.addWidget(fixedHeight(100));
        // Taller than the scroll bar's own minimum (its handle alone is 340 pixels).
        list.resize(300, 600);
        // Set up before show(), because Qt holds back the resize event of a hidden widget until it
        // is shown.
        QSignalSpy resized(&list, &ScrollWidget::resized);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(!resized.isEmpty());
        QCOMPARE(resized.last().at(0).toSize(), QSize(300, 600));
        list.resize(320, 580);
        QCOMPARE(resized.last().at(0).toSize(), QSize(320, 580));

        QScrollBar* bar = list.findChild<QScrollArea*>("scrollArea")->verticalScrollBar();
        // Twenty items of 100 pixels make 2000 pixels of content in a list 600 high.
        QVERIFY(bar->maximum() > 0);
        QSignalSpy scrolled(&list, &ScrollWidget::scrolled);
        bar->setValue(bar->maximum());
        QCOMPARE(scrolled.last().at(0).toDouble(), 1.0);
        // A range set by hand makes the fraction exact: 100 of 200 is 0.5.
        bar->setRange(0, 200);
        bar->setValue(100);
        QCOMPARE(scrolled.last().at(0).toDouble(), 0.5);
        // Content that fits has no range: reported as the top, not as a division by zero.
        bar->setRange(0, 0);
        QCOMPARE(scrolled.last().at(0).toDouble(), 0.0);
        // Called directly, because the bar already stands at 0 and setting it to 0 again would
        // send no signal.
        list.onSliderValueChanged(0);
        QCOMPARE(scrolled.last().at(0).toDouble(), 0.0);
    }

    void selectionSequence()
    {
        SelectableScrollWidget list;
        Recorder rec(list);
        // It counts in count(), which is 4 below, but not in the row numbers: A is the second
        // widget and still row 0.
        list.addWidget(fixedHeight(20)); // a header: no row
        SelectableWidget* a = row("A");
        SelectableWidget* b = row("B");
        SelectableWidget* c = row("C");
        for (SelectableWidget* w : {a, b, c}) {
            list.addSelectableWidget(w);
            rec.watch(w);
        }
        QCOMPARE(list.count(), 4);
        QCOMPARE(list.currentItem(), nullptr);

        a->select();
        // The order is fixed: the item change, the row change, then a deselection of every other
        // row, including those that were not selected. The selected row gets none.
        QCOMPARE(rec.take(), QStringList({"current A previous none", "row 0", "deselected B",
                                          "deselected C"}));
        b->select();
        QCOMPARE(rec.take(), QStringList({"current B previous A", "row 1", "deselected A",
                                          "deselected C"}));
        QVERIFY(b->isSelected());
        QVERIFY(!a->isSelected());
        // Selecting the current item again runs the whole sequence with it as both.
        b->select();
        QCOMPARE(rec.take(), QStringList({"current B previous B", "row 1", "deselected A",
                                          "deselected C"}));
        QCOMPARE(list.currentItem(), b);

        list.setCurrentRow(2);
        QCOMPARE(rec.take().mid(0, 2), QStringList({"current C previous B", "row 2"}));
        // With three rows, 5 is out of range and falls back to row 0, as -1 does below. It is
        // neither ignored nor brought to the last row.
        list.setCurrentRow(5);
        QCOMPARE(rec.take().mid(0, 2), QStringList({"current A previous C", "row 0"}));
        list.setCurrentRow(-1);
        // A is already current, so it is reported as the previous item too. Only the first two
        // entries are compared here; the deselections are checked above.
        QCOMPARE(rec.take().mid(0, 2), QStringList({"current A previous A", "row 0"}));

        // A click on a row selects it.
        list.resize(300, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QCOMPARE(rec.take(), QStringList({"current C previous A", "row 2", "deselected A",
                                          "deselected B"}));
    }

    void setCurrentRowOnEmptyListDoesNothing()
    {
        SelectableScrollWidget list;
        QSignalSpy changed(&list, &SelectableScrollWidget::currentRowChanged);
        // A plain widget is not a row, so even the fallback to row 0 finds nothing to select and
        // no signal is sent.
        list.addWidget(fixedHeight(20));
        list.setCurrentRow(-1);
        list.setCurrentRow(0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(list.currentItem(), nullptr);
    }

    void clearForgetsCurrentAndPrevious()
    {
        SelectableScrollWidget list;
        Recorder rec(list);
        SelectableWidget* a = row("A");
        SelectableWidget* b = row("B");
        list.addSelectableWidget(a);
        list.addSelectableWidget(b);
        a->select();
        b->select();
        // Both A and B are deleted here, so the list must drop its pointers to them. Otherwise the
        // next selection would report a deleted row as the previous one.
        list.clear();
        QCOMPARE(list.currentItem(), nullptr);
        rec.take();

        SelectableWidget* d = row("D");
        list.addSelectableWidget(d);
        list.setCurrentRow(0);
        QCOMPARE(rec.take(), QStringList({"current D previous none", "row 0"}));
    }

    void pressAndRelease_data()
    {
        QTest::addColumn<QPoint>("press"); // (-1,-1): no press
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<bool>("selected");
        // The row is 100 by 40 pixels, so (-5, 60) lies outside it in both directions.
        const QPoint inside(5, 5), outside(-5, 60), none(-1, -1);
        QTest::newRow("press and release inside") << inside << inside << true;
        QTest::newRow("dragged out before release") << inside << outside << false;
        QTest::newRow("press outside") << outside << inside << false;
        QTest::newRow("release without press") << none << inside << false;
    }

    void pressAndRelease()
    {
        QFETCH(QPoint, press);
        QFETCH(QPoint, release);
        QFETCH(bool, selected);
        SelectableWidget w;
        w.resize(100, 40);
        QVERIFY(w.testAttribute(Qt::WA_MouseTracking));
        QSignalSpy spy(&w, &SelectableWidget::selected);
        if (press != QPoint(-1, -1))
            QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, press);
        QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, release);
        QCOMPARE(w.isSelected(), selected);
        // The row is selected on the release, and only if both the press and the release were
        // inside it.
        QCOMPARE(spy.count(), selected ? 1 : 0);
        // A second release needs a new press.
        QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(spy.count(), selected ? 1 : 0);
    }

    void selectAndDeselectAlwaysSignal()
    {
        SelectableWidget w;
        QSignalSpy selected(&w, &SelectableWidget::selected);
        QSignalSpy deselected(&w, &SelectableWidget::deselected);
        // Signals even though the row was never selected, as the second select() does on a
        // selected row. The list's repeated sequence for its current item relies on this: a row
        // that kept quiet would leave the list unaware of the second selection.
        w.deselect();
        w.select();
        w.select();
        QCOMPARE(selected.count(), 2);
        QCOMPARE(deselected.count(), 1);
        QVERIFY(w.isSelected());
    }
};

QTEST_MAIN(TestScrollWidget)
#include "tst_scrollwidget.moc"

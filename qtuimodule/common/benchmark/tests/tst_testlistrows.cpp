// The rows that the Home, Results and Compare tabs build from a long test list, on real pages:
// the events that new widgets post are delivered while the rows are made, so the build stays
// linear, and a list delivered in that time changes none of the rows being made.
#include "comparepage.h"
#include "homepage.h"
#include "resultspage.h"
#include "scrollwidget.h"
#include "testwidget.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Records in groups of four, each record's id carrying the tag.
tfw::TestList records(int count, const std::string& tag)
{
    tfw::TestList list;
    for (int i = 0; i < count; ++i) {
        tfw::TestInfo info;
        info.test_id = "cl_" + tag + std::to_string(i);
        info.title = "TestTitle-" + info.test_id;
        info.description = "TestDescription-" + info.test_id;
        info.group = "GroupTitle-" + tag + std::to_string(i / 4);
        info.run_order = i;
        list.push_back(info);
    }
    return list;
}

std::vector<std::string> ids(const tfw::TestList& list)
{
    std::vector<std::string> out;
    for (const tfw::TestInfo& info : list)
        out.push_back(info.test_id);
    return out;
}

// One of the pages that receive the test list, with the list of its test rows.
struct Page
{
    std::unique_ptr<QWidget> widget;
    std::function<void(const tfw::TestList&)> receive;
    const char* rowList;

    std::vector<std::string> rowIds() const
    {
        std::vector<std::string> out;
        auto* list = widget->findChild<ScrollWidget*>(QString::fromLatin1(rowList));
        for (int i = 0; list && i < list->count(); ++i) {
            if (auto* row = qobject_cast<TestWidget*>(list->widgetAt(i)))
                out.push_back(row->onscreenTestId());
        }
        return out;
    }
};

template <class T> Page makePage(const char* rowList)
{
    auto* page = new T;
    return Page{std::unique_ptr<QWidget>(page), [page](const tfw::TestList& list) { page->onTestListReceived(list); },
                rowList};
}

Page page(const QString& name)
{
    if (name == "home")
        return makePage<QtUI::HomePage>("testSelectScrollWidget");
    if (name == "results")
        return makePage<QtUI::ResultsPage>("resultsScrollWidget");
    return makePage<QtUI::ComparePage>("testListWidget");
}

// Widgets made and events waiting for them. Every new widget posts a polish request for
// itself; the most made and not yet polished at any moment is what stood in the thread's queue.
class Waiting : public QObject
{
public:
    Waiting() { qApp->installEventFilter(this); }
    ~Waiting() override { qApp->removeEventFilter(this); }
    int most = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Create)
            most = std::max(most, ++made - polished);
        else if (event->type() == QEvent::PolishRequest)
            ++polished;
        return false;
    }

private:
    int made = 0;
    int polished = 0;
};

// The most widgets waiting while the page builds the rows of a list of that many records.
int mostWaiting(const QString& name, int count)
{
    Page p = page(name);
    const tfw::TestList list = records(count, "t");
    QCoreApplication::sendPostedEvents();
    Waiting waiting;
    p.receive(list);
    if (p.rowIds() != ids(list))
        return -1;
    return waiting.most;
}

} // namespace

class TestTestListRows : public QObject
{
    Q_OBJECT

    static void pages()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Home") << "home";
        QTest::newRow("Results") << "results";
        QTest::newRow("Compare") << "compare";
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("NorvaneLtd");
        QCoreApplication::setApplicationName("Corventa");
    }

    // Qt compares every event posted for a widget with all events waiting in the thread, so a
    // queue that grows with the list makes the build quadratic.
    void waitingEventsDoNotGrowWithTheList_data() { pages(); }
    void waitingEventsDoNotGrowWithTheList()
    {
        QFETCH(QString, name);
        const int shortList = mostWaiting(name, 64);
        const int longList = mostWaiting(name, 256);
        QVERIFY2(shortList > 0 && longList > 0, "the rows do not follow the list");
        QVERIFY2(longList < 2 * shortList,
                 qPrintable(QString("widgets waiting: %1 for 64 records, %2 for 256").arg(shortList).arg(longList)));
    }

    // The list as the resource handler hands it on: its own, which a new delivery replaces in
    // place. Queued calls run while the rows are made.
    void listDeliveredDuringTheBuildChangesNoRow_data() { pages(); }
    void listDeliveredDuringTheBuildChangesNoRow()
    {
        QFETCH(QString, name);
        Page p = page(name);
        const tfw::TestList first = records(64, "a");
        const tfw::TestList second = records(64, "b");
        tfw::TestList delivered = first;
        bool during = false;
        bool building = true;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                during = building;
                delivered = second;
                p.receive(delivered);
            },
            Qt::QueuedConnection);
        p.receive(delivered);
        building = false;
        QVERIFY2(during, "no event was delivered while the rows were made");
        QCOMPARE(p.rowIds(), ids(first));
    }
};

QTEST_MAIN(TestTestListRows)
#include "tst_testlistrows.moc"

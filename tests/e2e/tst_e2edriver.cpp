// The test driver's script reader and widget finder: what a whole-program test writes must
// mean the step and the widget it names, or the test clicks the wrong thing.

#include "layoutcheck.h"
#include "script.h"
#include "selector.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

// Checks the script reader, the selector reader, the widget finder and the layout check of the
// test driver against small tables. QTest runs a test once for each row that the function of the
// same name ending in _data adds. The two parser tests turn the parsed steps or parts back into
// one flat string, so that a row can state what it expects as plain text. The finder tests share
// one window, which the first of them to run builds and shows, while the layout test makes a fresh
// window for each row.
class DriverScriptTest : public QObject
{
    Q_OBJECT

private slots:
    void parsesScripts_data();
    void parsesScripts();
    void parsesSelectors_data();
    void parsesSelectors();
    void findsWidgets_data();
    void findsWidgets();
    void readsTextsInReadingOrder();
    void findsWhatAPersonCannotRead_data();
    void findsWhatAPersonCannotRead();

private:
    void buildWindow();
    // Stays shown from the first finder test on, since later tests search it again; they only read
    // it. It owns the widgets laid out in it.
    std::unique_ptr<QWidget> window;
};

void DriverScriptTest::parsesScripts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("steps"); // command and words of each step, '|' between words
    QTest::addColumn<QString>("error");

    // A '#' followed by a blank starts a comment, while "#startButton" is a word of the step.
    QTest::newRow("one step a line, comments")
        << "wait #startButton\n# a comment\nclick #startButton   # and another\n"
        << QStringList{"wait|#startButton", "click|#startButton"} << "";
    // Inside quotes neither ';' nor '#' ends anything, and the "#check" that follows the closing
    // quote belongs to the same word. The quotes stay in the word, because the selector reader
    // needs them later.
    QTest::newRow("semicolons and quotes keep their blanks")
        << "click TestWidget~\"a; b # c\">#check; key Meta+Tab"
        << QStringList{"click|TestWidget~\"a; b # c\">#check", "key|Meta+Tab"} << "";
    QTest::newRow("timeout is not a word")
        << "wait #x hidden timeout=500" << QStringList{"wait|#x|hidden"} << "";
    // The inner repeat gives two key steps, so one outer round is three steps; two rounds and the
    // exit make seven.
    QTest::newRow("repeat unrolls, nested too")
        << "repeat 2\nclick #a\nrepeat 2; key Space; end\nend\nexit 0"
        << QStringList{"click|#a", "key|Space", "key|Space", "click|#a", "key|Space", "key|Space", "exit|0"} << "";
    // The step after the end keeps the script from being empty, which parsesScripts needs when it
    // looks at the first step.
    QTest::newRow("repeat 0 drops its body") << "repeat 0\nclick #a\nend\nmark x"
                                             << QStringList{"mark|x"} << "";
    QTest::newRow("unknown step") << "wait #a\npush #b" << QStringList{} << "line 2: unknown step push";
    // The error names the line of the open repeat, not the last line read.
    QTest::newRow("repeat without end") << "repeat 3\nclick #a" << QStringList{} << "line 1: repeat without end";
    QTest::newRow("end without repeat") << "end" << QStringList{} << "line 1: end without repeat";
    QTest::newRow("too many words") << "click #a #b" << QStringList{} << "line 1: click takes 1 to 1 words";
    QTest::newRow("sleep needs a number") << "sleep soon" << QStringList{} << "line 1: sleep needs a number";
    QTest::newRow("bad timeout") << "wait #a timeout=-1" << QStringList{} << "line 1: bad timeout -1";
    QTest::newRow("unclosed quote") << "texts \"#a" << QStringList{} << "line 1: unclosed quote";
}

void DriverScriptTest::parsesScripts()
{
    QFETCH(QString, text);
    QFETCH(QStringList, steps);
    QFETCH(QString, error);

    const e2e::Script script = e2e::parseScript(text);
    QCOMPARE(script.error, error);
    // A row that expects an error ends here: its steps are not compared, and first() below must
    // not be called on an empty list.
    if (!error.isEmpty())
        return;
    QStringList got;
    for (const e2e::Step& step : script.steps)
        got << (QStringList{step.command} + step.args).join(QLatin1Char('|'));
    QCOMPARE(got, steps);
    // The timeout has no column of its own, so the one row that sets it is known by its text.
    // Elsewhere -1 stands for no timeout given, which is why a script may not write -1 itself.
    // Only the first step is looked at, so a new row without an error must yield at least one
    // step.
    if (text.contains(QLatin1String("timeout=500")))
        QCOMPARE(script.steps.first().timeoutMs, 500);
    else
        QCOMPARE(script.steps.first().timeoutMs, -1);
}

void DriverScriptTest::parsesSelectors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("parts"); // class/name/text/exact/index of each part, ' > ' between
    QTest::addColumn<QString>("error");

    // What a selector leaves out shows as an empty field, and a missing index as -1, so that it
    // differs from [0].
    QTest::newRow("object name") << "#startButton" << "/startButton//0/-1" << "";
    QTest::newRow("class with namespace and index") << "QtUI::HomePage[2]" << "QtUI::HomePage///0/2" << "";
    // The '>' inside the quotes is text and the one outside separates parent from child. Unlike in
    // a script's words, the quotes are gone from the result.
    QTest::newRow("contained text in quotes, then a child")
        << "TestWidget~\"Face > detection\" > QCheckBox#onscreen"
        << "TestWidget//Face > detection/0/-1 > QCheckBox/onscreen//0/-1" << "";
    QTest::newRow("exact bare text") << "=Start" << "//Start/1/-1" << "";
    // A '*' leaves the class name empty, the same as writing no class at all.
    QTest::newRow("any widget") << "* > #a" << "///0/-1 > /a//0/-1" << "";
    QTest::newRow("empty part") << "#a > " << "" << "empty part in #a > ";
    QTest::newRow("bad index") << "#a[x]" << "" << "bad index in #a[x]";
    QTest::newRow("empty name") << "QLabel#" << "" << "empty object name in QLabel#";
    QTest::newRow("unclosed quote") << "~\"abc" << "" << "unclosed quote in ~\"abc";
}

void DriverScriptTest::parsesSelectors()
{
    QFETCH(QString, text);
    QFETCH(QString, parts);
    QFETCH(QString, error);

    const e2e::Selector selector = e2e::parseSelector(text);
    QCOMPARE(selector.error, error);
    QCOMPARE(selector.isValid(), error.isEmpty());
    QStringList got;
    for (const e2e::SelectorPart& p : selector.parts)
        got << QStringLiteral("%1/%2/%3/%4/%5").arg(p.className, p.objectName, p.text).arg(int(p.exactText)).arg(p.index);
    // Compared for the failing rows too: they expect an empty string, and as even an empty part
    // would give slashes, a selector with an error must hold no parts.
    QCOMPARE(got.join(QStringLiteral(" > ")), parts);
}

// Two test rows as the pages lay them out, in the opposite order of their creation, and a
// hidden one; a rich-text caption and a Start button.
void DriverScriptTest::buildWindow()
{
    window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("window"));
    window->setWindowTitle(QStringLiteral("Corventa 1.5.2"));
    auto* layout = new QVBoxLayout(window.get());
    // The frame has no parent yet; adding it to the window's layout below hands it to the window.
    auto row = [&](const QString& title, const QString& score) {
        auto* frame = new QFrame;
        frame->setObjectName(QStringLiteral("row"));
        auto* inner = new QVBoxLayout(frame);
        inner->addWidget(new QLabel(title));
        auto* check = new QCheckBox(score);
        check->setObjectName(QStringLiteral("check"));
        inner->addWidget(check);
        return frame;
    };
    QFrame* second = row(QStringLiteral("Bitcoin mining"), QStringLiteral("812.3 MHash/s"));
    QFrame* first = row(QStringLiteral("Face detection"), QStringLiteral("47.1 fps"));
    QFrame* hidden = row(QStringLiteral("Ocean surface"), QStringLiteral("n/a"));
    auto* caption = new QLabel(QStringLiteral("<b>Best</b> results"));
    caption->setObjectName(QStringLiteral("caption"));
    auto* start = new QPushButton(QStringLiteral("Start"));
    start->setObjectName(QStringLiteral("startButton"));
    layout->addWidget(caption);
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(hidden);
    layout->addWidget(start);
    // Hidden explicitly before the window is shown, since show() would otherwise bring up this row
    // with the other children.
    hidden->hide();
    window->show();
    // The finder tests depend on visibility and position, so the window has to be on screen and
    // laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void DriverScriptTest::findsWidgets_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QStringList>("found"); // the texts of the matches, in order

    QTest::newRow("by name, in reading order") << "#check" << QStringList{"47.1 fps", "812.3 MHash/s"};
    // The index counts from 0 in reading order: [0] is 47.1 fps and [1] is 812.3 MHash/s. The
    // hidden row has a #check too, but it is not counted, so [2] in the next row finds nothing.
    QTest::newRow("index counts the visible ones") << "QCheckBox#check[1]" << QStringList{"812.3 MHash/s"};
    QTest::newRow("index beyond the matches") << "#check[2]" << QStringList{};
    // The frame has no text of its own; it matches through the label inside it, and the second
    // part then picks the check box of that same row.
    QTest::newRow("row by a text below it, then its child")
        << "QFrame~Bitcoin > #check" << QStringList{"812.3 MHash/s"};
    QTest::newRow("hidden rows are not found") << "QFrame~Ocean > #check" << QStringList{};
    QTest::newRow("exact text of a rich-text label") << "QLabel=\"Best results\"" << QStringList{"Best results"};
    QTest::newRow("exact text does not take a part") << "QLabel=Best" << QStringList{};
    QTest::newRow("base class and window title") << "QWidget#window" << QStringList{"Corventa 1.5.2"};
    // Only the button is found, not the window around it: '=' does not match a container by a text
    // below it, as '~' does.
    QTest::newRow("any widget with the text") << "*=Start" << QStringList{"Start"};
    QTest::newRow("class not there") << "QtUI::HomePage" << QStringList{};
}

void DriverScriptTest::findsWidgets()
{
    QFETCH(QString, selector);
    QFETCH(QStringList, found);
    // Built on demand, so that either finder test can also be run alone.
    if (!window)
        buildWindow();

    QStringList got;
    // No root widget is passed, so the window must still be open and shown for the selector to
    // reach it.
    for (QWidget* widget : e2e::findWidgets(e2e::parseSelector(selector)))
        got << e2e::widgetText(widget);
    QCOMPARE(got, found);
}

void DriverScriptTest::readsTextsInReadingOrder()
{
    if (!window)
        buildWindow();
    QStringList got;
    for (QWidget* widget : e2e::textWidgets(window.get()))
        got << e2e::widgetText(widget);
    // The window's own title and both texts of the hidden row are left out, and the caption is
    // read without its markup.
    QCOMPARE(got, (QStringList{"Best results", "Face detection", "47.1 fps", "Bitcoin mining",
                               "812.3 MHash/s", "Start"}));
}

// A window of 320 x 200 on which one case is laid out by hand.
using Layout = std::function<void(QWidget* window)>;
// Lets QTest keep a Layout in a data column and QFETCH take it out again.
Q_DECLARE_METATYPE(Layout)

QPushButton* button(QWidget* parent, const QString& text, const QRect& geometry)
{
    auto* made = new QPushButton(text, parent);
    made->setGeometry(geometry);
    // Opaque, so that what lies under it is covered.
    made->setStyleSheet(QStringLiteral("QPushButton { background: #527134; border: none; }"));
    return made;
}

void DriverScriptTest::findsWhatAPersonCannotRead_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QStringList>("kinds"); // of the problems found, in any order

    QTest::newRow("everything whole") << Layout([](QWidget* w) {
        new QLabel(QStringLiteral("Face detection"), w);
        button(w, QStringLiteral("Start"), QRect(10, 40, 120, 40));
    }) << QStringList{};
    QTest::newRow("a label's text wider than the label") << Layout([](QWidget* w) {
        auto* label = new QLabel(QStringLiteral("AuthenticAMD: pthread-haswell-AMD EPYC"), w);
        label->setGeometry(10, 10, 60, 20);
    }) << QStringList{"text cut"};
    QTest::newRow("word-wrapped text taller than its label") << Layout([](QWidget* w) {
        auto* label = new QLabel(QStringLiteral("18.310 MHash/s under a long configuration name"), w);
        label->setWordWrap(true);
        label->setGeometry(10, 10, 80, 20);
    }) << QStringList{"text cut"};
    // The shortened text fits its 280 pixels, so width is not the problem: the property holds a
    // longer text that no tool tip offers. The next row adds the tip and passes.
    QTest::newRow("elided without its whole text at hand") << Layout([](QWidget* w) {
        auto* label = new QLabel(QStringLiteral("Latest results - 01 Dec…"), w);
        label->setProperty("elidedFullText", QStringLiteral("Latest results - 01 Dec 2026 10:00:00"));
        label->setGeometry(10, 10, 280, 20);
    }) << QStringList{"text cut"};
    QTest::newRow("elided with its whole text in the tip") << Layout([](QWidget* w) {
        auto* label = new QLabel(QStringLiteral("Latest results - 01 Dec…"), w);
        label->setProperty("elidedFullText", QStringLiteral("Latest results - 01 Dec 2026 10:00:00"));
        label->setToolTip(QStringLiteral("Latest results - 01 Dec 2026 10:00:00"));
        label->setGeometry(10, 10, 280, 20);
    }) << QStringList{};
    QTest::newRow("a button below its text's height") << Layout([](QWidget* w) {
        button(w, QStringLiteral("Log in"), QRect(10, 10, 120, 8));
    }) << QStringList{"squeezed"};
    // The first button spans 10 to 74 and the second starts at 40, so they share 34 pixels. The
    // pair counts as one problem, not one for each button.
    QTest::newRow("buttons over each other") << Layout([](QWidget* w) {
        button(w, QString(), QRect(10, 10, 64, 64));
        button(w, QString(), QRect(40, 10, 64, 64));
    }) << QStringList{"overlap"};
    // 280 + 70 = 350, which is 30 pixels past the window's width of 320.
    QTest::newRow("a button past the window's edge") << Layout([](QWidget* w) {
        button(w, QStringLiteral("Close"), QRect(280, 10, 70, 40));
    }) << QStringList{"cut"};
    // The button ends at 60 + 80 = 140, well inside the window, but its parent clips it at 100.
    QTest::newRow("a row cut by a panel") << Layout([](QWidget* w) {
        auto* panel = new QWidget(w);
        panel->setGeometry(0, 0, 100, 100);
        button(panel, QStringLiteral("72.200"), QRect(60, 10, 80, 40));
    }) << QStringList{"cut"};
    // A list that scrolls up and down: rows below its view are reached by scrolling, a row
    // wider than the view is cut.
    const auto list = [](int rowWidth) {
        // The width is captured by value, because the layout runs only after the function that
        // fills the table has returned.
        return Layout([rowWidth](QWidget* w) {
            auto* area = new QScrollArea(w);
            area->setGeometry(0, 0, 200, 100);
            // Without a horizontal scroll bar a person cannot reach what sticks out sideways.
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            auto* content = new QWidget;
            content->resize(rowWidth, 400);
            for (int y = 0; y < 400; y += 50)
                button(content, QStringLiteral("Row"), QRect(0, y, rowWidth, 40));
            area->setWidget(content);
        });
    };
    // Eight rows stand 50 pixels apart in a view 100 high, so only those at 0 and 50 show. At 260
    // wide these two exceed the 200 of the view and give two problems; the six below it add none.
    QTest::newRow("a list scrolled up and down") << list(150) << QStringList{};
    QTest::newRow("a list's rows wider than its view")
        << list(260) << QStringList{"cut", "cut"};
}

void DriverScriptTest::findsWhatAPersonCannotRead()
{
    QFETCH(Layout, layout);
    QFETCH(QStringList, kinds);
    QWidget window;
    window.resize(320, 200);
    // Laid out before show(), since children added to a window already shown would stay hidden.
    layout(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QStringList found;
    QStringList told;
    for (const e2e::LayoutProblem& problem : e2e::layoutProblems(&window)) {
        found << problem.kind;
        told << problem.kind + QStringLiteral(": ") + problem.widget + QStringLiteral(" ") + problem.detail;
    }
    // Sorting both sides makes the order irrelevant, but the number of problems of each kind still
    // has to match.
    found.sort();
    kinds.sort();
    QVERIFY2(found == kinds, qPrintable(told.join(QStringLiteral("; "))));
}

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(DriverScriptTest)
#include "tst_e2edriver.moc"

#pragma once

#include <QChar>
#include <QFontMetrics>
#include <QLabel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVector>

#include <climits>
#include <functional>

namespace testsupport {

// What keeps a user from reading a label's text as it is shown, or an empty text when nothing
// does: the shown text must lie inside the label's own contents, every line of a word-wrapped
// label within its width and its lines within its height (one line at least), and a text that
// is not the whole of `whole` must carry the ellipsis where it was cut (at its end, or at its
// start for `cutAtStart`).
inline QString unreadable(const QLabel* label, const QString& whole, bool cutAtStart = false)
{
    const QString shown = label->text();
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                      -label->margin());
    const QFontMetrics metrics = label->fontMetrics();
    const auto where = [&](const QString& problem) {
        return QStringLiteral("%1 \"%2\" in %3x%4: %5")
            .arg(label->objectName(), shown.left(60))
            .arg(room.width())
            .arg(room.height())
            .arg(problem);
    };
    if (label->wordWrap()) {
        const QRect bounds = metrics.boundingRect(QRect(0, 0, room.width(), INT_MAX / 2), Qt::TextWordWrap, shown);
        if (bounds.width() > room.width())
            return where(QStringLiteral("a line is %1 wide").arg(bounds.width()));
        if (bounds.height() > qMax(room.height(), metrics.height()))
            return where(QStringLiteral("the lines are %1 high").arg(bounds.height()));
    } else if (metrics.horizontalAdvance(shown) > room.width()) {
        return where(QStringLiteral("the text is %1 wide").arg(metrics.horizontalAdvance(shown)));
    }
    if (shown != whole) {
        const QChar mark(0x2026);
        if (cutAtStart ? !shown.startsWith(mark) : !shown.endsWith(mark))
            return where(QStringLiteral("cut without its mark"));
        const QString kept = shown.mid(cutAtStart ? 1 : 0, shown.size() - 1);
        if (cutAtStart ? !whole.endsWith(kept) : !whole.startsWith(kept))
            return where(QStringLiteral("not a part of the text"));
    }
    return QString();
}

// Why a row's labels cannot be read whole where they are, or an empty text: the row must be no
// wider than the view that holds it, each of the named labels that is shown inside the row and
// as wide as its text.
inline QString misplaced(const QWidget* row, const QWidget* view, const QStringList& names)
{
    if (row->width() > view->width())
        return QStringLiteral("the row is %1 wide in a view of %2").arg(row->width()).arg(view->width());
    for (const QString& name : names) {
        const QLabel* label = row->findChild<QLabel*>(name);
        if (!label)
            return QStringLiteral("no label ") + name;
        if (label->isHidden())
            continue;
        const QRect place(label->mapTo(row, QPoint(0, 0)), label->size());
        if (!row->rect().contains(place))
            return QStringLiteral("%1 reaches %2 in a row of %3").arg(name).arg(place.right()).arg(row->width());
        if (label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
            return QStringLiteral("%1 \"%2\" in %3").arg(name, label->text().left(40)).arg(label->width());
    }
    return QString();
}

// The lengths of the texts the labels show.
inline QVector<int> shownLengths(const QList<QLabel*>& labels)
{
    QVector<int> lengths;
    for (const QLabel* label : labels)
        lengths << label->text().size();
    return lengths;
}

// Whether every label shows a longer text than `before` says (or, for `more` false, a shorter).
inline bool eachShows(const QList<QLabel*>& labels, const QVector<int>& before, bool more)
{
    const QVector<int> now = shownLengths(labels);
    for (int i = 0; i < now.size(); ++i) {
        if (more ? now[i] <= before[i] : now[i] >= before[i])
            return false;
    }
    return true;
}

// Widens the window to `wider`, then narrows it to `narrower`: every label of `growing` must
// show more of its text, then less than before, and `problem` (what a user cannot read, empty
// when nothing) must stay empty throughout. The caller checks QTest::currentTestFailed().
inline void widenAndNarrow(QWidget* window, int wider, int narrower, const QList<QLabel*>& growing,
                           const std::function<QString()>& problem)
{
    QTRY_VERIFY2(problem().isEmpty(), qPrintable(problem()));
    const QVector<int> before = shownLengths(growing);
    window->resize(wider, window->height());
    QTRY_VERIFY(eachShows(growing, before, true));
    QTRY_VERIFY2(problem().isEmpty(), qPrintable(problem()));
    window->resize(narrower, window->height());
    QTRY_VERIFY(eachShows(growing, before, false));
    QTRY_VERIFY2(problem().isEmpty(), qPrintable(problem()));
}

} // namespace testsupport

#pragma once

#include <QChar>
#include <QFontMetrics>
#include <QLabel>
#include <QString>

#include <climits>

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

} // namespace testsupport

/*
 * Walks the visible widgets of a window and reports labels, buttons and line edits that are cut
 * off, too small for their text or painted over a sibling. For each widget, layoutProblems narrows
 * its rectangle by those of its ancestors, keeping what a scroll area can bring back apart from
 * what stays out of reach, then hands it to the check for its type. Widgets that pass the cut test
 * are gathered in one list, which a second pass compares in pairs for overlap. All sizes are read
 * from the live widgets, so the window has to be shown before it is measured.
 */
#include "layoutcheck.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QScreen>
#include <QTextDocument>
#include <QWidget>
#include <QWindow>
#include <QtMath>

#include <climits>

namespace e2e {

namespace {

// A pixel of rounding either way is no cut.
constexpr int kSlack = 1;
// Farther than any screen reaches: the side of a cut that does not cut.
constexpr int kFar = 1 << 24;

// Subclasses of these three count as well, since qobject_cast follows inheritance.
bool checked(const QWidget* widget)
{
    return qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget)
           || qobject_cast<const QLineEdit*>(widget);
}

QString ownText(const QWidget* widget)
{
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    return QString();
}

QRect inWindow(const QWidget* widget, const QWidget* window)
{
    // mapTo needs window to be an ancestor of widget. The result is in the window's coordinates,
    // so widgets at different depths can be compared.
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

bool isViewport(const QWidget* widget)
{
    // A scroll area has other children too, such as those holding its scroll bars, hence the
    // comparison with viewport(). A widget without a parent gives a null cast and so false.
    auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    return area && area->viewport() == widget;
}

// Whether a label's text fits the room inside its frame and margins.
QString labelTextProblem(const QLabel* label)
{
    // An empty result means no problem, here and in buttonProblem. A label that shows a picture
    // has no text to measure.
    if ((label->pixmap() && !label->pixmap()->isNull()) || label->text().isEmpty())
        return QString();
    // The property is read as the whole text of a label that may show a shortened one. With a tool
    // tip set, the label is not let off: the text it shows is still measured below.
    const QVariant full = label->property("elidedFullText");
    if (full.isValid() && full.toString() != label->text()) {
        if (label->toolTip().isEmpty())
            return QStringLiteral("shown elided without its whole text at hand");
    }
    // contentsRect() leaves out the frame but not QLabel's own margin, which is taken off each
    // side here: a width of 100 with a margin of 4 leaves 92.
    QRect room = label->contentsRect();
    room.adjust(label->margin(), label->margin(), -label->margin(), -label->margin());
    const bool rich = label->textFormat() == Qt::RichText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    QSize needed;
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(label->text());
        if (label->wordWrap())
            document.setTextWidth(room.width());
        // Wrapped rich text is laid out to the room's width, so its width counts as 0 and only its
        // height can fail. Rounding up keeps a fraction of a pixel from being dropped.
        needed = QSize(qCeil(label->wordWrap() ? 0 : document.idealWidth()), qCeil(document.size().height()));
    } else {
        const QFontMetrics metrics(label->font());
        const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
        // Unwrapped text gets a rectangle far wider than any label, so its natural width comes
        // back. Wrapped text gets the real width, and a single word too long for it still yields
        // bounds wider than the room.
        const QRect bounds = metrics.boundingRect(QRect(0, 0, label->wordWrap() ? room.width() : 1 << 20, 1 << 20),
                                                  flags | Qt::TextExpandTabs, label->text());
        needed = bounds.size();
    }
    if (needed.width() > room.width() + kSlack)
        return QStringLiteral("text needs %1 px of width, has %2").arg(needed.width()).arg(room.width());
    // A line's descent may reach into the frame: a text cut by more than that is cut.
    const int descent = QFontMetrics(label->font()).descent();
    // With 20 px of room and a descent of 4, a text 25 px high passes and one of 26 is reported.
    if (needed.height() > room.height() + descent + kSlack)
        return QStringLiteral("text needs %1 px of height, has %2").arg(needed.height()).arg(room.height());
    return QString();
}

// Writes kind only together with a non-empty result. Buttons whose class name is exactly
// "PushButton" are measured by their text, the others by their size hint, which also covers what
// the style adds around the text.
QString buttonProblem(const QAbstractButton* button, QString* kind)
{
    if (button->text().isEmpty())
        return QString();
    // The client's picture buttons draw their text word-wrapped over the whole button.
    if (QLatin1String(button->metaObject()->className()) == QLatin1String("PushButton")) {
        // The text is wrapped to the button's full rectangle; a word wider than the button, or too
        // many lines, makes the bounds grow past it.
        const QRect bounds = QFontMetrics(button->font())
                                 .boundingRect(button->rect(), Qt::AlignCenter | Qt::TextWordWrap, button->text());
        if (bounds.width() > button->width() + kSlack || bounds.height() > button->height() + kSlack) {
            *kind = QStringLiteral("text cut");
            return QStringLiteral("needs %1x%2 px, has %3x%4")
                .arg(bounds.width())
                .arg(bounds.height())
                .arg(button->width())
                .arg(button->height());
        }
        return QString();
    }
    const QSize hint = button->sizeHint();
    // Width is tested first, so a button short both ways gives one report, as cut text.
    if (button->width() + kSlack < hint.width()) {
        *kind = QStringLiteral("text cut");
        return QStringLiteral("needs %1 px of width, has %2").arg(hint.width()).arg(button->width());
    }
    if (button->height() + kSlack < hint.height()) {
        *kind = QStringLiteral("squeezed");
        return QStringLiteral("needs %1 px of height, has %2").arg(hint.height()).arg(button->height());
    }
    return QString();
}

// Shown siblings that draw something: a label with a text or picture, any button or field.
bool drawsSomething(const QWidget* widget)
{
    // Labels pass checked() too, so they must be settled before the last line, or an empty label
    // would count as drawn.
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return !label->text().isEmpty() || (label->pixmap() && !label->pixmap()->isNull());
    return checked(widget);
}

// Whether both widgets paint a pixel of the part of their parent that they share: a round
// picture's transparent corners over another widget cover nothing of it.
bool paintedInBoth(QWidget* a, QWidget* b, const QRect& shared)
{
    // grab() renders each widget by itself, whatever covers it on the screen, so the alpha values
    // tell what each one paints.
    const QImage first = a->grab().toImage();
    const QImage second = b->grab().toImage();
    // The pictures are in device pixels: a widget 100 wide at a ratio of 2 gives one 200 wide, and
    // its x of 30 is read at 60. qMax avoids a division by zero.
    const qreal ratioA = first.width() / qreal(qMax(1, a->width()));
    const qreal ratioB = second.width() / qreal(qMax(1, b->width()));
    // QRect's bottom() and right() are inclusive, hence <=. The area must lie within both widgets,
    // as the intersection of their geometries does, or pixel() would be asked for points outside
    // the pictures.
    for (int y = shared.top(); y <= shared.bottom(); ++y) {
        for (int x = shared.left(); x <= shared.right(); ++x) {
            // pos() is relative to the parent, like shared: x 60 in the parent is x 10 inside a
            // widget placed at 50.
            const QPoint inA = QPoint(x, y) - a->pos();
            const QPoint inB = QPoint(x, y) - b->pos();
            if (qAlpha(first.pixel(int(inA.x() * ratioA), int(inA.y() * ratioA))) > 0
                && qAlpha(second.pixel(int(inB.x() * ratioB), int(inB.y() * ratioB))) > 0)
                return true;
        }
    }
    return false;
}

} // namespace

QString describeWidget(const QWidget* widget)
{
    // simplified() folds line breaks and runs of blanks, so a description stays on one line.
    QString text = ownText(widget).simplified();
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("...");
    // One arg() call with all three strings fills the places in a single pass, so a "%1" within a
    // widget's text is left as it is.
    return QStringLiteral("%1#%2 \"%3\"").arg(QString::fromLatin1(widget->metaObject()->className()),
                                              widget->objectName(), text);
}

QList<LayoutProblem> layoutProblems(QWidget* window)
{
    QList<LayoutProblem> problems;
    // A null or hidden window gives the same empty list as one without problems; a caller that
    // needs the difference has to test for it.
    if (!window || !window->isVisible())
        return problems;

    // windowHandle() is null until the native window exists. Without any screen the work area
    // stays empty and the test below is skipped.
    const QScreen* screen = window->windowHandle() ? window->windowHandle()->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // The frame includes the title bar and borders, so these must fit as well. A full-screen
    // window may cover what the work area leaves out, such as panels.
    if (!available.isEmpty() && !window->isFullScreen() && !available.contains(window->frameGeometry()))
        problems.append({QStringLiteral("off screen"), describeWidget(window),
                         QStringLiteral("frame %1,%2 %3x%4 on a work area %5,%6 %7x%8")
                             .arg(window->frameGeometry().x())
                             .arg(window->frameGeometry().y())
                             .arg(window->frameGeometry().width())
                             .arg(window->frameGeometry().height())
                             .arg(available.x())
                             .arg(available.y())
                             .arg(available.width())
                             .arg(available.height())});

    QList<QWidget*> shown;
    // findChildren also returns child dialogs and their contents; the window() test leaves them
    // out, as this window's rectangle does not bound them.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // A label without a text or picture of its own is a line or a backdrop.
        if (!widget->isVisible() || widget->window() != window || !drawsSomething(widget))
            continue;
        const QRect full = inWindow(widget, window);
        if (full.isEmpty())
            continue;
        // What the ancestors leave of it; a scroll area's view may cut it, as it can be scrolled.
        QRect strict = full;
        // Two rectangles are narrowed on the way up: strict by limits that scrolling cannot move,
        // view by those it can. Starting out this large, view changes nothing for a widget outside
        // any scroll area.
        QRect view(QPoint(-kFar, -kFar), QPoint(kFar, kFar));
        QString cutBy;
        bool scrolledAway = false;
        for (QWidget* parent = widget->parentWidget(); parent && parent != window; parent = parent->parentWidget()) {
            QRect area = inWindow(parent, window);
            if (isViewport(parent)) {
                // A view cuts only along the directions its scroll area can scroll: what it cuts
                // there can be scrolled to; across the others what it cuts stays out of reach.
                auto* scroller = static_cast<QAbstractScrollArea*>(parent->parentWidget());
                const bool across = scroller->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
                                    && scroller->horizontalScrollBar()->maximum() > 0;
                const bool down = scroller->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
                                  && scroller->verticalScrollBar()->maximum() > 0;
                // The viewport's rectangle is split by direction: scrolls keeps the sides that
                // scrolling can move past, fixed the others, and the rest is opened to kFar. A
                // 200x100 view that only scrolls down limits top and bottom in scrolls, left and
                // right in fixed.
                QRect scrolls = area;
                QRect fixed = area;
                if (!across)
                    scrolls.setLeft(-kFar), scrolls.setRight(kFar);
                else
                    fixed.setLeft(-kFar), fixed.setRight(kFar);
                if (!down)
                    scrolls.setTop(-kFar), scrolls.setBottom(kFar);
                else
                    fixed.setTop(-kFar), fixed.setBottom(kFar);
                view &= scrolls;
                // A widget wholly outside is neither reported nor compared for overlap. One that
                // lies beside the view in a direction that cannot scroll still intersects here and
                // is left to the strict test.
                if (!full.intersects(view)) {
                    scrolledAway = true;
                    break;
                }
                area = fixed;
            }
            // The innermost ancestor that cuts is named; those further out do not replace it.
            if (!area.contains(strict) && cutBy.isEmpty())
                cutBy = describeWidget(parent);
            strict &= area;
        }
        if (scrolledAway)
            continue;
        // The loop stops below the window, so the window's own rectangle comes last. If it alone
        // cuts, cutBy is still empty and the report says "by the window".
        strict &= window->rect();
        // Only the part inside view is compared. A widget 50 px high at y 80, in a view 100 px
        // high that scrolls down, has 20 px on both sides of the comparison and is not cut.
        if ((strict & view) != (full & view)) {
            problems.append({QStringLiteral("cut"), describeWidget(widget),
                             QStringLiteral("%1x%2 shown of %3x%4%5")
                                 .arg((strict & view).width())
                                 .arg((strict & view).height())
                                 .arg((full & view).width())
                                 .arg((full & view).height())
                                 .arg(cutBy.isEmpty() ? QStringLiteral(" by the window") : QStringLiteral(" by ") + cutBy)});
            // A cut widget gets this one report and is left out of the text and overlap checks.
            continue;
        }
        shown.append(widget);

        // Preset because labelTextProblem returns only the detail; the other branches may change
        // it.
        QString kind = QStringLiteral("text cut");
        QString detail;
        if (auto* label = qobject_cast<QLabel*>(widget))
            detail = labelTextProblem(label);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            detail = buttonProblem(button, &kind);
        else if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && edit->height() + kSlack < edit->minimumSizeHint().height()) {
            kind = QStringLiteral("squeezed");
            detail = QStringLiteral("needs %1 px of height, has %2").arg(edit->minimumSizeHint().height()).arg(edit->height());
        }
        if (!detail.isEmpty())
            problems.append({kind, describeWidget(widget), detail});
    }

    for (int i = 0; i < shown.size(); ++i) {
        if (!drawsSomething(shown[i]))
            continue;
        // Starting past i compares each pair once.
        for (int j = i + 1; j < shown.size(); ++j) {
            // geometry() is relative to the parent, so only the rectangles of siblings can be
            // intersected without mapping them first.
            if (shown[j]->parentWidget() != shown[i]->parentWidget() || !drawsSomething(shown[j]))
                continue;
            // The client's round picture buttons are laid one on the other's ring by design.
            if (QLatin1String(shown[i]->metaObject()->className()) == QLatin1String("PushButton")
                && QLatin1String(shown[j]->metaObject()->className()) == QLatin1String("PushButton"))
                continue;
            const QRect both = shown[i]->geometry() & shown[j]->geometry();
            // The overlap must exceed kSlack in both directions, so two widgets sharing a strip 1
            // px wide pass. The pixel test comes last because it renders both widgets.
            if (both.width() > kSlack && both.height() > kSlack && paintedInBoth(shown[i], shown[j], both))
                problems.append({QStringLiteral("overlap"), describeWidget(shown[i]),
                                 QStringLiteral("%1x%2 under %3").arg(both.width()).arg(both.height()).arg(describeWidget(shown[j]))});
        }
    }
    return problems;
}

} // namespace e2e

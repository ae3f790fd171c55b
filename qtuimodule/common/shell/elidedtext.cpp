#include "elidedtext.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QVariant>

#include <climits>

namespace QtUI {

namespace {

const char* const kFullText = "elidedFullText";
const char* const kElideMode = "elidedTextMode";
const char* const kOwnMinimum = "elidedTextMinimum";
// A label's own bound on the width it keeps for its text, in place of kMaxNaturalWidth: a form
// sets it where a few such labels share a narrow row.
const char* const kKeptWidth = "elidedKeptWidth";
// The width of the whole text's first line with the label's margins, measured when the text or
// the font changes.
const char* const kNaturalWidth = "elidedNaturalWidth";

// The rectangle a label draws its text in: inside its frame and margin, less its indent on the
// sides it is aligned to, as QLabel lays out a plain text.
QRect textRect(const QLabel* label)
{
    QRect rect = label->contentsRect();
    const int margin = label->margin();
    rect.adjust(margin, margin, -margin, -margin);
    int indent = label->indent();
    if (indent < 0 && label->frameWidth() > 0)
        indent = label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin;
    if (indent > 0) {
        const Qt::Alignment align = label->alignment();
        if (align & (Qt::AlignLeft | Qt::AlignLeading))
            rect.setLeft(rect.left() + indent);
        if (align & (Qt::AlignRight | Qt::AlignTrailing))
            rect.setRight(rect.right() - indent);
        if (align & Qt::AlignTop)
            rect.setTop(rect.top() + indent);
        if (align & Qt::AlignBottom)
            rect.setBottom(rect.bottom() - indent);
    }
    return rect;
}

// The longest elided form of the text that a word-wrapped label shows whole: every line within
// its width (a word too long for a line is not broken, it would run past the edge) and the
// lines within its height, one line at least.
QString wrappedFit(const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode, QSize room)
{
    const int height = qMax(room.height(), metrics.height());
    auto fits = [&](const QString& candidate) {
        const QRect bounds =
            metrics.boundingRect(QRect(0, 0, room.width(), INT_MAX / 2), Qt::TextWordWrap, candidate);
        return bounds.width() <= room.width() && bounds.height() <= height;
    };
    if (fits(text))
        return text;
    // The elided forms grow with the width they are cut to; the longest that fits is searched
    // over the widths of the lines the label holds.
    const int lines = qMax(1, height / qMax(1, metrics.lineSpacing()));
    int low = 0;
    int high = room.width() * lines;
    QString best = metrics.elidedText(text, mode, 0);
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        const QString candidate = metrics.elidedText(text, mode, middle);
        if (fits(candidate)) {
            low = middle;
            best = candidate;
        } else {
            high = middle - 1;
        }
    }
    return best;
}

void elide(QLabel* label)
{
    const QString text = label->property(kFullText).toString();
    // Before it is shown a label has no room of its own yet; it is cut when it is shown.
    if (!label->isVisible()) {
        if (text != label->text())
            label->setText(text);
        return;
    }
    const QFontMetrics metrics(label->font());
    const auto mode = static_cast<Qt::TextElideMode>(label->property(kElideMode).toInt());
    const QRect room = textRect(label);
    const QString shown = label->wordWrap() ? wrappedFit(metrics, text, mode, room.size())
                                            : metrics.elidedText(text, mode, qMax(0, room.width()));
    if (shown != label->text())
        label->setText(shown);
    // What is cut stays at hand under the pointer; the text is data, so it is escaped into the
    // tip's markup rather than read as markup itself.
    const QString tip = shown == text ? QString() : QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped());
    if (tip != label->toolTip())
        label->setToolTip(tip);
}

// A one-line label keeps the width of its text up to kMaxNaturalWidth (or its own bound), so that
// a short text (a unit, a score, a title) stays whole beside its neighbours however little room
// they leave, while a longer text never widens it more. A word-wrapped label's width follows its
// place alone. A label whose form sets its minimum keeps that.
void measure(QLabel* label)
{
    int natural = 1;
    if (!label->wordWrap()) {
        const QString line = label->property(kFullText).toString().section(QLatin1Char('\n'), 0, 0);
        natural = QFontMetrics(label->font()).horizontalAdvance(line) + 2 * label->margin() + 2;
    }
    label->setProperty(kNaturalWidth, natural);
    if (!label->property(kOwnMinimum).toBool())
        return;
    const QVariant bound = label->property(kKeptWidth);
    label->setMinimumWidth(qBound(1, natural, bound.isValid() ? bound.toInt() : kMaxNaturalWidth));
}

// Cuts the text again whenever the label is shown or its room or font changes.
class Elider : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::FontChange:
        case QEvent::ContentsRectChange:
            if (auto* label = qobject_cast<QLabel*>(watched); label && label->property(kFullText).isValid()) {
                // A style sheet's font arrives when the label is polished.
                if (event->type() == QEvent::FontChange)
                    measure(label);
                elide(label);
            }
            break;
        default:
            break;
        }
        return false;
    }
};

Elider* elider()
{
    static Elider* const instance = new Elider;
    return instance;
}

} // namespace

void setElidedText(QLabel* label, const QString& text, Qt::TextElideMode mode)
{
    if (!label->property(kFullText).isValid())
        label->installEventFilter(elider());
    // A text cut at its start keeps its end.
    label->setProperty(kFullText, mode == Qt::ElideLeft ? text.right(kMaxElidedChars) : text.left(kMaxElidedChars));
    label->setProperty(kElideMode, int(mode));
    if (label->minimumWidth() == 0)
        label->setProperty(kOwnMinimum, true);
    measure(label);
    label->updateGeometry();
    elide(label);
}

QSize ElidedLabel::sizeHint() const
{
    QSize hint = QLabel::sizeHint();
    const QVariant natural = property(kNaturalWidth);
    if (natural.isValid() && !wordWrap()) {
        const QMargins frame = contentsMargins();
        hint.setWidth(qMax(minimumWidth(), qMin(natural.toInt() + frame.left() + frame.right(), kMaxNaturalWidth)));
    }
    return hint;
}

QSize ElidedLabel::minimumSizeHint() const
{
    QSize hint = QLabel::minimumSizeHint();
    // A text cut wide before asks for no room: the label may be as narrow as its minimum width.
    if (property(kNaturalWidth).isValid() && !wordWrap())
        hint.setWidth(qMin(hint.width(), qMax(1, minimumWidth())));
    return hint;
}

QString elidedFullText(const QLabel* label)
{
    const QVariant text = label->property(kFullText);
    return text.isValid() ? text.toString() : label->text();
}

} // namespace QtUI

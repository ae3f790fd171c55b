#include "elidedtext.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QVariant>

namespace QtUI {

namespace {

const char* const kFullText = "elidedFullText";
const char* const kElideMode = "elidedTextMode";
const char* const kOwnMinimum = "elidedTextMinimum";
// The widest a one-line label grows for its text; past it the text is cut.
constexpr int kMaxNaturalWidth = 320;

// The room a label has: its own width, or the inside of the layout that holds it, which does not
// shrink with the label's text, so a label cut once can show more when it gets room again.
int room(const QLabel* label)
{
    int width = label->contentsRect().width() - 2 * label->margin();
    const QWidget* parent = label->parentWidget();
    if (parent && parent->layout())
        width = qMax(width, parent->layout()->contentsRect().width() - 2 * label->margin());
    return qMax(0, width);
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
    int lines = 1;
    if (label->wordWrap())
        lines = qMax(1, label->contentsRect().height() / qMax(1, metrics.lineSpacing()));
    const auto mode = static_cast<Qt::TextElideMode>(label->property(kElideMode).toInt());
    const QString shown = metrics.elidedText(text, mode, room(label) * lines);
    if (shown != label->text())
        label->setText(shown);
}

// Cuts the texts again once a label or the widget that holds it is shown or has its new size.
class Elider : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Resize && event->type() != QEvent::FontChange && event->type() != QEvent::Show)
            return false;
        if (auto* label = qobject_cast<QLabel*>(watched); label && label->property(kFullText).isValid())
            elide(label);
        if (event->type() != QEvent::FontChange) {
            for (QObject* child : watched->children()) {
                auto* label = qobject_cast<QLabel*>(child);
                if (label && label->property(kFullText).isValid())
                    elide(label);
            }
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
    if (!label->property(kFullText).isValid()) {
        label->installEventFilter(elider());
        if (label->parentWidget())
            label->parentWidget()->installEventFilter(elider());
    }
    label->setProperty(kFullText, text.left(kMaxElidedChars));
    label->setProperty(kElideMode, int(mode));
    // A one-line label is as wide as its text up to kMaxNaturalWidth, so that a short text (a
    // unit, a score) keeps its room beside its neighbours; a longer text never widens it more.
    // A word-wrapped label's width follows its place in the layout alone.
    if (label->minimumWidth() == 0 || label->property(kOwnMinimum).toBool()) {
        int width = 1;
        if (!label->wordWrap()) {
            const QString line = text.left(kMaxElidedChars).section(QLatin1Char('\n'), 0, 0);
            width = QFontMetrics(label->font()).horizontalAdvance(line) + 2 * label->margin() + 2;
        }
        label->setMinimumWidth(qBound(1, width, kMaxNaturalWidth));
        label->setProperty(kOwnMinimum, true);
    }
    elide(label);
}

QString elidedFullText(const QLabel* label)
{
    const QVariant text = label->property(kFullText);
    return text.isValid() ? text.toString() : label->text();
}

} // namespace QtUI

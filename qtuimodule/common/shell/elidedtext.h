#ifndef QTUI_ELIDEDTEXT_H
#define QTUI_ELIDEDTEXT_H

#include <QLabel>
#include <QString>

namespace QtUI {

// Texts from outside (result files, configuration names, comparison data) can be of any
// length; a label lays out all it is given. These labels show a text cut, with the ellipsis,
// to the room the label itself has: one line elided to its width, or, for a word-wrapped label,
// to the lines its height holds with no line past its width. The label keeps the text and cuts
// it again whenever it is shown, resized or given another font.
void setElidedText(QLabel* label, const QString& text, Qt::TextElideMode mode = Qt::ElideRight);

// The text last given to setElidedText, up to kMaxElidedChars; a label's own text otherwise.
QString elidedFullText(const QLabel* label);

// A one-line label for setElidedText whose width hints come from the whole text it was given,
// up to a bound, rather than from the part it shows: beside a neighbour that takes all spare
// room it is as wide as the text (or the bound) asks, so a wider place shows more of a text cut
// before, and a text once cut wide never holds its place that wide.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

// Characters of a text that such a label keeps: more than any screen shows on a few lines.
constexpr int kMaxElidedChars = 4096;

// The widest a one-line label keeps, and an ElidedLabel asks, for its text; past it the text is
// cut, so a long text never widens its label more.
constexpr int kMaxNaturalWidth = 320;

} // namespace QtUI

#endif

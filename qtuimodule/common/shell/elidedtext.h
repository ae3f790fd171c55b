#ifndef QTUI_ELIDEDTEXT_H
#define QTUI_ELIDEDTEXT_H

#include <QString>

class QLabel;

namespace QtUI {

// Texts from outside (result files, configuration names, comparison data) can be of any
// length; a label lays out all it is given. These labels show a text cut to what they can
// show: one line elided to the label's width, or, for a word-wrapped label, to as many lines as
// its height holds. The label keeps the text and cuts it again whenever it is resized.
void setElidedText(QLabel* label, const QString& text, Qt::TextElideMode mode = Qt::ElideRight);

// The text last given to setElidedText, up to kMaxElidedChars; a label's own text otherwise.
QString elidedFullText(const QLabel* label);

// Characters of a text that such a label keeps: more than any screen shows on a few lines.
constexpr int kMaxElidedChars = 4096;

} // namespace QtUI

#endif

#pragma once

#include <QString>
#include <QtGlobal>

#include <cmath>

namespace QtUI {

// Texts of the compare rows' numbers. A score is shown only when it is a real positive number:
// 0, the -1 of "none", a NULL column read as 0 and anything not finite all read as no score, so
// that no ratio, bar or factor is ever built from one.
inline bool isScore(double value)
{
    return std::isfinite(value) && value > 0.0;
}

// The score with the given digits after the point; with 0 digits its integer part.
inline QString scoreNumberText(double score, int decimals)
{
    if (decimals <= 0)
        return QString::number(qRound64(score - 0.5));
    return QString::number(score, 'f', decimals);
}

// "(60.1 FPS)", or an empty text when there is no frame rate.
inline QString fpsText(double fps)
{
    if (!isScore(fps))
        return QString();
    return QStringLiteral("(") + QString::number(fps, 'f', 1) + QStringLiteral(" FPS)");
}

} // namespace QtUI

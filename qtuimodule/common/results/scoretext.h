#pragma once

#include <QString>
#include <QtGlobal>

#include <cmath>
#include <limits>

namespace QtUI {

// Texts of the scores on the Results and Compare tabs. Compare ranks and shows a score only when
// it is a real positive number: 0, the -1 of "none" (also what a result file's missing or
// unreadable score reads as), a NULL column read as 0 and anything not finite all read as no
// score, so that no ratio, bar or factor is ever built from one.
inline bool isScore(double value)
{
    return std::isfinite(value) && value > 0.0;
}

// From this size on a number is written with an exponent, so that no score takes more than ten
// characters ("999999.999", "1.798e+308") and one fits a duel row's side in the smallest main
// window (1e300 would have 301 digits); the scores the workloads measure stay far below it.
constexpr double kExponentFrom = 1e6;

// A number with the given digits after the point, with 0 digits its integer part; from
// kExponentFrom on, three digits after the point and the exponent ("1.235e+12").
inline QString numberText(double value, int decimals)
{
    if (std::fabs(value) >= kExponentFrom)
        return QString::number(value, 'e', 3);
    if (decimals <= 0)
        return QString::number(qRound64(value - 0.5));
    return QString::number(value, 'f', decimals);
}

// "(60.1 FPS)", or an empty text when there is no frame rate.
inline QString fpsText(double fps)
{
    if (!isScore(fps))
        return QString();
    return QStringLiteral("(") + numberText(fps, 1) + QStringLiteral(" FPS)");
}

// From this factor on a duel arrow writes the factor between two scores with an exponent, which
// keeps it within the arrow ("x1e+03"); below it "x2.50".
constexpr double kFactorExponentFrom = 1000.0;

// The text of a duel arrow for the factor between the larger and the smaller of two scores; a
// factor past the largest double (1e300 over 1e-300) is written as the largest.
inline QString factorText(double factor)
{
    if (factor < kFactorExponentFrom) {
        const QString fixed = QString::number(factor, 'f', 2);
        // From 999.995 on the factor rounds to "1000.00", past what the arrow holds.
        if (fixed.size() <= 6)
            return QLatin1Char('x') + fixed;
    }
    return QLatin1Char('x') + QString::number(qMin(factor, std::numeric_limits<double>::max()), 'e', 0);
}

} // namespace QtUI

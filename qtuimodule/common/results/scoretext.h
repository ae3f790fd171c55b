#pragma once

#include <QSize>
#include <QString>
#include <QtGlobal>

#include "tfw/testresult.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace QtUI {

// Texts of the scores on the Results and Compare tabs. Compare ranks and shows a score only when
// it is a real positive number: 0, the -1 of "none" (also what a result file's missing or
// unreadable score reads as), a NULL column read as 0 and anything not finite all read as no
// score, so that no ratio, bar or factor is ever built from one.
// The score of a result item that has none.
constexpr double kNoScore = -1.0;

inline bool isScore(double value)
{
    return std::isfinite(value) && value > 0.0;
}

// From this size on a number is written with an exponent, so that no score takes more than ten
// characters ("999999.999", "1.798e+308") and one fits a duel row's side in the smallest main
// window (1e300 would have 301 digits); the scores the workloads measure stay far below it.
constexpr double kExponentFrom = 1e6;

// A number with the given digits after the point, with 0 digits its integer part; from
// kExponentFrom on, three digits after the point and the exponent ("1.235e+12"). The form is
// chosen after rounding, so that what rounds to a million is written as a million is.
inline QString numberText(double value, int decimals)
{
    if (std::fabs(value) < kExponentFrom) {
        const QString fixed =
            decimals <= 0 ? QString::number(qRound64(value - 0.5)) : QString::number(value, 'f', decimals);
        if (std::fabs(fixed.toDouble()) < kExponentFrom)
            return fixed;
    }
    return QString::number(value, 'e', 3);
}

// "(60.1 FPS)", or an empty text when there is no frame rate.
inline QString fpsText(double fps)
{
    if (!isScore(fps))
        return QString();
    return QStringLiteral("(") + numberText(fps, 1) + QStringLiteral(" FPS)");
}

// A duel arrow writes the factor between two scores with two digits after the point below
// kFactorWholeFrom ("x2.50"), as a whole number below kFactorExponentFrom ("x1499") and then
// with one digit after the point and a short exponent ("x1.5e6", "x1.8e308"), which keeps it
// within the arrow. Each form is chosen after rounding: 999.995 is "x1000", not "x1000.00".
constexpr double kFactorWholeFrom = 1000.0;
constexpr double kFactorExponentFrom = 1e6;

// The text of a duel arrow for the factor between the larger and the smaller of two scores; a
// factor past the largest double (1e300 over 1e-300) is written as the largest.
inline QString factorText(double factor)
{
    if (factor < kFactorWholeFrom) {
        const QString fixed = QString::number(factor, 'f', 2);
        if (fixed.toDouble() < kFactorWholeFrom)
            return QLatin1Char('x') + fixed;
    }
    if (factor < kFactorExponentFrom) {
        const qint64 whole = qRound64(factor);
        if (double(whole) < kFactorExponentFrom)
            return QLatin1Char('x') + QString::number(whole);
    }
    const QString scientific = QString::number(qMin(factor, std::numeric_limits<double>::max()), 'e', 1);
    const int e = scientific.indexOf(QLatin1Char('e'));
    return QLatin1Char('x') + scientific.left(e + 1) + QString::number(scientific.mid(e + 1).toInt());
}

// The size the comparison data's scores of a size-bound work (the pixels a ray tracer traces)
// were measured at.
constexpr int kComparedWorkWidth = 1920;
constexpr int kComparedWorkHeight = 1080;

// Whether a test's work follows a size: the ray-traced scene traces the pixels of its frames.
inline bool isSizeBoundTest(const std::string& testId)
{
    return testId == "cl_raytrace_scene";
}

// Why a result's score cannot be set against the comparison data's and the other scores of its
// test: it is of the same work, of a custom size, or of an earlier version's size (which traced
// at the window's size and stored that size alone).
enum class WorkKind { Compared, CustomSize, EarlierSize };

// The size a result's work was done at, when it is not the comparison data's: the size its
// extra data tells ("work_size=640x360"), or for a size-bound test stored without it, by an
// earlier version, the surface size stored with it. An empty size for a work of no size of its
// own, or of theirs.
inline QSize otherWorkSize(const tfw::ResultItem& item, WorkKind* kind = nullptr)
{
    static const std::string kKey = "work_size=";
    QSize size;
    WorkKind found = WorkKind::Compared;
    for (const std::string& extra : item.gfx_result.extra_data) {
        if (extra.compare(0, kKey.size(), kKey) != 0)
            continue;
        const QString text = QString::fromStdString(extra.substr(kKey.size()));
        bool wideOk = false, highOk = false;
        size = QSize(text.section(QLatin1Char('x'), 0, 0).toInt(&wideOk), text.section(QLatin1Char('x'), 1, 1).toInt(&highOk));
        if (!wideOk || !highOk)
            size = QSize();
        found = WorkKind::CustomSize;
        break;
    }
    if (found == WorkKind::Compared && isSizeBoundTest(item.test_id)) {
        size = QSize(item.gfx_result.surface_width, item.gfx_result.surface_height);
        found = WorkKind::EarlierSize;
    }
    if (size.width() <= 0 || size.height() <= 0
        || (size.width() == kComparedWorkWidth && size.height() == kComparedWorkHeight))
        return QSize();
    if (kind)
        *kind = found;
    return size;
}

// Whether a result is of the work the comparison data measured, so that its score ranks.
inline bool isComparedWork(const tfw::ResultItem& item)
{
    return otherWorkSize(item).isEmpty();
}

// The size of a result of other work, "640 x 360" with blanks that never break the line, so
// that it stands beside a score that cannot be set against theirs; empty for the same work.
inline QString workSizeText(const tfw::ResultItem& item)
{
    const QSize size = otherWorkSize(item);
    if (size.isEmpty())
        return QString();
    return QStringLiteral("%1\u00a0x\u00a0%2").arg(size.width()).arg(size.height());
}

// The dictionary key of the word that says why a result stands outside the ranking; empty for
// a result that ranks.
inline QString notRankedKey(const tfw::ResultItem& item)
{
    WorkKind kind = WorkKind::Compared;
    if (otherWorkSize(item, &kind).isEmpty())
        return QString();
    return kind == WorkKind::CustomSize ? QStringLiteral("Results_CustomSizeNotRanked")
                                        : QStringLiteral("Results_EarlierSizeNotRanked");
}

// Whether a run was told as disturbed: measured, but not scored.
inline bool isDisturbed(const tfw::ResultItem& item)
{
    for (const std::string& extra : item.gfx_result.extra_data)
        if (extra.rfind("disturbed=", 0) == 0)
            return true;
    return false;
}

// A unit with the size its score was made at beside it ("fps, 640 x 360"); the unit alone
// without one.
inline QString withWorkSize(const QString& unit, const QString& size)
{
    return size.isEmpty() ? unit : unit + QStringLiteral(", ") + size;
}

} // namespace QtUI

#pragma once

#include <QString>

#include <limits>
#include <vector>

namespace testsupport {

// A score and the texts the Results and Compare tabs write for it: an ordinary score as it always
// was, a large one (or one that rounds to a large one) with its exponent, which fits a row, and
// no score as the text of "Results_NA". Results shows a score of 0 or less as it is; Compare ranks
// real positive scores only.
struct ScoreCase
{
    const char* name;
    double score;
    QString resultsCompute;  // a compute row on Results (three decimals), before the unit
    QString resultsGraphics; // a graphics row on Results, and its frame rate
    QString threeDecimals;   // the compare and duel rows of the product
    QString oneDecimal;      // a compare row's start value, and every frame rate on Compare
    QString wholePart;       // a duel row's start value
    // No score on Compare and in the duel.
    bool none() const { return threeDecimals == QLatin1String("N/A"); }
    bool noneOnResults() const { return resultsCompute == QLatin1String("N/A"); }
};

inline const std::vector<ScoreCase>& scoreCases()
{
    const double inf = std::numeric_limits<double>::infinity();
    const QString na = QStringLiteral("N/A");
    static const std::vector<ScoreCase> cases = {
        {"ordinary", 1234.5678, "1234.568", "1234", "1234.568", "1234.6", "1234"},
        {"below one", 0.125, "0.125", "0.125", "0.125", "0.1", "0"},
        {"just below the exponent", 999999.5, "999999.500", "999999", "999999.500", "999999.5", "999999"},
        // Rounded to the digits shown, a million: written as the million is.
        {"rounds to a million", 999999.9999, "1.000e+06", "999999", "1.000e+06", "1.000e+06", "999999"},
        {"rounds to a million at one decimal", 999999.96, "999999.960", "999999", "999999.960", "1.000e+06",
         "999999"},
        {"from the exponent on", 1e6, "1.000e+06", "1.000e+06", "1.000e+06", "1.000e+06", "1.000e+06"},
        {"large", 1.5e12, "1.500e+12", "1.500e+12", "1.500e+12", "1.500e+12", "1.500e+12"},
        {"1e300", 1e300, "1.000e+300", "1.000e+300", "1.000e+300", "1.000e+300", "1.000e+300"},
        {"the largest double", std::numeric_limits<double>::max(), "1.798e+308", "1.798e+308", "1.798e+308",
         "1.798e+308", "1.798e+308"},
        {"no score", -1.0, na, na, na, na, na},
        {"zero", 0.0, "0.000", "0", na, na, na},
        {"negative", -5.5, "-5.500", "-5.5", na, na, na},
        {"just above minus one", -0.999, "-0.999", "-0.999", na, na, na},
        {"just below minus one", -1.25, "-1.250", "-1.25", na, na, na},
        {"rounds to minus a million", -999999.9999, "-1.000e+06", "-1.000e+06", na, na, na},
        {"large negative", -1.5e12, "-1.500e+12", "-1.500e+12", na, na, na},
        {"infinite", inf, na, na, na, na, na},
        {"minus infinite", -inf, na, na, na, na, na},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), na, na, na, na, na},
    };
    return cases;
}

} // namespace testsupport

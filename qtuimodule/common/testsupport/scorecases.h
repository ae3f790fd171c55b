#pragma once

#include <QString>

#include <limits>
#include <vector>

namespace testsupport {

// Scores as the Results and Compare tabs write them: an ordinary score as it always was, a
// large one with its exponent, which fits a row, and no score as the text of "Results_NA".
struct ScoreCase
{
    const char* name;
    double score;
    QString threeDecimals; // the compare and duel rows of the product, the compute rows of Results
    QString oneDecimal;    // a compare row's start value, and every frame rate
    QString wholePart;     // a duel row's start value
    QString graphics;      // a graphics value on Results
    bool none() const { return threeDecimals == QLatin1String("N/A"); }
};

inline const std::vector<ScoreCase>& scoreCases()
{
    const double inf = std::numeric_limits<double>::infinity();
    static const std::vector<ScoreCase> cases = {
        {"ordinary", 1234.5678, "1234.568", "1234.6", "1234", "1234"},
        {"below one", 0.125, "0.125", "0.1", "0", "0.125"},
        {"just below the exponent", 999999.5, "999999.500", "999999.5", "999999", "999999"},
        {"from the exponent on", 1e6, "1.000e+06", "1.000e+06", "1.000e+06", "1.000e+06"},
        {"large", 1.5e12, "1.500e+12", "1.500e+12", "1.500e+12", "1.500e+12"},
        {"1e300", 1e300, "1.000e+300", "1.000e+300", "1.000e+300", "1.000e+300"},
        {"the largest double", std::numeric_limits<double>::max(), "1.798e+308", "1.798e+308", "1.798e+308",
         "1.798e+308"},
        {"no score", -1.0, "N/A", "N/A", "N/A", "N/A"},
        {"zero", 0.0, "N/A", "N/A", "N/A", "N/A"}, // none on Compare; Results shows a 0 as it is
        {"infinite", inf, "N/A", "N/A", "N/A", "N/A"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "N/A", "N/A", "N/A", "N/A"},
    };
    return cases;
}

} // namespace testsupport

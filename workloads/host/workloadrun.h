#pragma once

// Runs one test plug-in through the host classes (TestFactory, GLWidget, Runner) in the
// benchmark page's calling order, for the workload tests, the benchmark and the tool that
// measures the comparison data.

#include "tfw/descriptor.h"
#include "tfw/testresult.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <string>

namespace wlhost {

// A descriptor file as the local service hands it out.
bool loadDescriptor(const QString& file, tfw::Descriptor& out, QString* why);

// The descriptor completed the way the benchmark page completes it: the surface size, the
// read path (data path + "/" + data prefix, or the test id up to its first "_", + "/"), the
// write path and the chosen configuration.
tfw::Descriptor completeDescriptor(tfw::Descriptor d, const QString& dataPath, const QString& outputPath,
                                   int configIndex, QSize surface);

// Sets one member of the descriptor's raw_config object.
void setRawConfig(tfw::Descriptor& d, const char* key, double value);

struct RunOptions
{
    QSize size{320, 180};
    // Cancels this long after the runner's initialized signal, or with cancelAtProgress after
    // the measured steps' progress has reached that value.
    int cancelAfterMs = -1;
    float cancelAtProgress = -1;
};

struct RunOutcome
{
    QString problem;            // why the test could not be started; empty when it ran
    QString ended;              // "finished", "cancelled" or "failed"
    std::string initError;      // the test's error() after a failed init
    std::string resultJson;
    tfw::TestResult result;
    QString resultError;        // when the result JSON does not read
    QImage shot;                // the surface as the X server shows it, while the test ran
    QList<float> progress;      // what the 50 ms polls read
    qint64 cancelToEndMs = -1;  // from cancel() to the runner's last signal
    qint64 longestPollMs = 0;   // the longest time between two of the 50 ms polls
};

RunOutcome runTest(const tfw::Descriptor& completed, const RunOptions& options);

// Whether a picture holds more than a flat colour.
bool looksDrawn(const QImage& image);

} // namespace wlhost

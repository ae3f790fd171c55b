#pragma once

#include <QString>

// Writes the data of every workload below `root`, one folder per data prefix. Returns an
// empty text on success, else what failed.
QString makeWorkloadData(const QString& root);

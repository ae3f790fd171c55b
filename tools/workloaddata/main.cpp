// workloaddata ROOT: writes the input data of our test workloads below ROOT.

#include "datamaker.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: workloaddata ROOT\n");
        return 2;
    }
    const QString problem = makeWorkloadData(QString::fromLocal8Bit(argv[1]));
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "workloaddata: %s\n", qPrintable(problem));
        return 1;
    }
    return 0;
}

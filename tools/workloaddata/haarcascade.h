#pragma once

#include "datafolder.h"

#include <QJsonObject>
#include <QString>

// The face detection workload's data: a trained Haar cascade of OpenCV's XML format converted
// into the workload's "cascade.json", and grey frames like photographs with a few faces.

// Where Debian's opencv-data package puts the frontal face cascade.
extern const char* const kFrontalFaceCascade;

// Reads a stump-based Haar cascade of OpenCV's XML format (upright features only) into the
// workload's cascade object. Returns false with `problem` set when the file is missing or is
// not such a cascade.
bool convertHaarCascade(const QString& xmlPath, QJsonObject& out, QString& problem);

// `count` grey frames of a slowly panning landscape with faces of several sizes in it.
wl::Frames faceClip(int width, int height, int count, unsigned seed);

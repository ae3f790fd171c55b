#pragma once

#include <QImage>
#include <QString>

namespace picgen {

// Draws the picture of the given base name (without "retina_" and ".png") at the given scale;
// a null image when the name is unknown.
QImage render(const QString& name, int scale);

}  // namespace picgen

#pragma once

#include <QJsonObject>

// The ray-traced scene: a checkered floor, mirror and coloured spheres, a bumpy stone, two
// tori and a ring of hills as triangle meshes (about 25,000 triangles), two lights.
QJsonObject raytraceScene();

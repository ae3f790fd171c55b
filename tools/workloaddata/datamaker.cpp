#include "datamaker.h"

#include "datafolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <random>
#include <vector>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes, QString& problem)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        problem = path + QStringLiteral(": cannot be written");
        return false;
    }
    return true;
}

QByteArray hexBytes(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// Bitcoin's genesis block header, then headers made like it with other Merkle roots and
// times, all with the genesis difficulty.
QByteArray blockHeaders()
{
    QByteArray out;
    const QByteArray genesis = hexBytes(
        "01000000" "0000000000000000000000000000000000000000000000000000000000000000"
        "3ba3edfd7a7b12b27ac72c3e67768f617fc81bc3888a51323a9fb8aa4b1e5e4a"
        "29ab5f49" "ffff001d" "1dac2b7c");
    out += genesis;
    std::mt19937 random(20090103);
    for (int i = 1; i < 64; ++i) {
        QByteArray h = genesis;
        for (int b = 36; b < 68; ++b) // Merkle root
            h[b] = char(random() & 0xff);
        const uint32_t time = 1231006505u + uint32_t(i) * 600u;
        for (int b = 0; b < 4; ++b)
            h[68 + b] = char((time >> (8 * b)) & 0xff);
        for (int b = 0; b < 4; ++b)
            h[76 + b] = 0;
        out += h;
    }
    return out;
}

QJsonArray vec(double x, double y, double z)
{
    return QJsonArray{x, y, z};
}

// A checkered floor, a mirror sphere among coloured ones, a pyramid of triangles, two lights.
QJsonObject scene()
{
    QJsonArray materials{
        QJsonObject{{"color", vec(0.9, 0.9, 0.85)}, {"reflect", 0.15}, {"specular", 0.1}, {"checker", true}},
        QJsonObject{{"color", vec(0.95, 0.95, 0.95)}, {"reflect", 0.8}, {"specular", 0.9}, {"shininess", 80}},
        QJsonObject{{"color", vec(0.85, 0.2, 0.15)}, {"reflect", 0.1}, {"specular", 0.6}, {"shininess", 40}},
        QJsonObject{{"color", vec(0.2, 0.45, 0.9)}, {"reflect", 0.25}, {"specular", 0.7}, {"shininess", 60}},
        QJsonObject{{"color", vec(0.95, 0.75, 0.2)}, {"reflect", 0.05}, {"specular", 0.3}, {"shininess", 20}},
        QJsonObject{{"color", vec(0.3, 0.8, 0.4)}, {"reflect", 0.3}, {"specular", 0.5}, {"shininess", 30}},
    };
    QJsonArray spheres{
        QJsonObject{{"center", vec(0, 1.2, 0)}, {"radius", 1.2}, {"material", 1}},
        QJsonObject{{"center", vec(-2.6, 0.7, 1.0)}, {"radius", 0.7}, {"material", 2}},
        QJsonObject{{"center", vec(2.4, 0.9, 0.8)}, {"radius", 0.9}, {"material", 3}},
        QJsonObject{{"center", vec(-1.0, 0.4, 2.4)}, {"radius", 0.4}, {"material", 4}},
        QJsonObject{{"center", vec(1.3, 0.35, 2.6)}, {"radius", 0.35}, {"material", 5}},
        QJsonObject{{"center", vec(-3.5, 1.5, -2.5)}, {"radius", 1.5}, {"material", 3}},
    };
    // A square pyramid behind the spheres.
    const double px = 3.0, pz = -3.0, half = 1.3, top = 2.4;
    const QJsonArray apex = vec(px, top, pz);
    const QJsonArray corners[4] = {vec(px - half, 0, pz - half), vec(px + half, 0, pz - half),
                                   vec(px + half, 0, pz + half), vec(px - half, 0, pz + half)};
    QJsonArray triangles;
    for (int i = 0; i < 4; ++i)
        triangles.append(QJsonObject{{"a", corners[i]}, {"b", corners[(i + 1) % 4]}, {"c", apex}, {"material", 4}});
    return QJsonObject{
        {"camera", QJsonObject{{"position", vec(0, 2.6, 7.5)}, {"target", vec(0, 0.9, 0)}, {"fov", 50}}},
        {"ambient", vec(0.12, 0.12, 0.14)},
        {"sky", vec(0.35, 0.55, 0.85)},
        {"materials", materials},
        {"spheres", spheres},
        {"planes", QJsonArray{QJsonObject{{"normal", vec(0, 1, 0)}, {"offset", 0}, {"material", 0}}}},
        {"triangles", triangles},
        {"lights", QJsonArray{QJsonObject{{"position", vec(-5, 8, 6)}, {"color", vec(0.8, 0.78, 0.7)}},
                              QJsonObject{{"position", vec(6, 5, 3)}, {"color", vec(0.35, 0.38, 0.45)}}}},
    };
}

} // namespace

QString makeWorkloadData(const QString& root)
{
    QString problem;
    const QDir dir(root);
    if (!writeFile(dir.filePath("bitcoin/headers.bin"), blockHeaders(), problem))
        return problem;
    const QJsonObject ocean{{"size", 1024}, {"length", 1000.0}, {"wind_speed", 30.0},
                            {"wind_direction", 0.5}, {"amplitude", 2e-5}, {"seed", 7}};
    if (!writeFile(dir.filePath("fft/ocean.json"), QJsonDocument(ocean).toJson(), problem))
        return problem;
    if (!writeFile(dir.filePath("raytrace/scene.json"), QJsonDocument(scene()).toJson(), problem))
        return problem;
    return QString();
}

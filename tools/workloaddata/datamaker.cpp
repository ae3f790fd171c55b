/*
 * Writes the input files of several workloads below one root folder, each in its own sub-folder:
 * binary block headers, JSON parameters and scenes, a converted cascade and rendered video clips.
 * makeWorkloadData() runs the steps in order and stops at the first failure, handing back the text
 * that the failing step left in problem. clip() paints its frames with QPainter and then copies
 * them pixel by pixel, with noise, into a wl::Frames whose encoded form goes to disk. The
 * generators here have fixed seeds, so their numbers do not depend on when they are drawn.
 */
#include "datamaker.h"

#include "datafolder.h"
#include "haarcascade.h"
#include "meshes.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// A folder that cannot be made shows up as a failure to open the file, and a short write counts as
// a failure too; problem is touched only then.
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
        // Ten minutes per header: the first made one gets 1231006505 + 600 = 1231007105, stored
        // low byte first in bytes 68 to 71.
        const uint32_t time = 1231006505u + uint32_t(i) * 600u;
        for (int b = 0; b < 4; ++b)
            h[68 + b] = char((time >> (8 * b)) & 0xff);
        // Bytes 72 to 75 keep the genesis difficulty, and the nonce behind them is cleared.
        for (int b = 0; b < 4; ++b)
            h[76 + b] = 0;
        out += h;
    }
    return out;
}

// A face as the cascade looks for it: a bright oval with dark eyes and brows, a lighter nose
// bridge between them and a dark mouth; `size` is the side of its square.
void drawFace(QPainter& p, QPointF centre, double size, int skin)
{
    // The face is laid out on a grid of 24 by 24 units with (12, 12) at the centre. At size 48 a
    // unit is 2 pixels, so the left eye at (7.5, 9.2) lies 9 pixels left of the centre and 5.6
    // above it.
    const double s = size / 24.0;
    const auto at = [&](double x, double y) { return QPointF(centre.x() + (x - 12) * s, centre.y() + (y - 12) * s); };
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(skin, skin * 0.85, skin * 0.75));
    p.drawEllipse(at(12, 12.5), 10.5 * s, 12.5 * s);
    p.setBrush(QColor(35, 25, 20));
    for (double x : {7.5, 16.5}) {
        p.drawEllipse(at(x, 9.2), 2.6 * s, 1.5 * s);
        p.drawRect(QRectF(at(x - 3, 5.8), QSizeF(6 * s, 1.3 * s)));
    }
    p.drawRoundedRect(QRectF(at(8, 17.2), QSizeF(8 * s, 1.8 * s)), s, s);
    p.setBrush(QColor(skin * 0.7, skin * 0.55, skin * 0.5));
    p.drawRect(QRectF(at(11.4, 11.5), QSizeF(1.2 * s, 3.5 * s)));
}

// A mover has no state that changes: its place in frame n is at + velocity * n, in pixels. colour
// stays unset for faces, which get theirs in drawFace().
struct Mover
{
    QPointF at, velocity;
    double size;
    QColor colour;
    int kind; // 0 disc, 1 box, 2 face
};

// A clip of `count` frames: a sky and textured ground, shapes and faces moving across it,
// and sensor noise. RGB, or grey when `grey` is set.
wl::Frames clip(int width, int height, int count, unsigned seed, int faces, double noise, bool grey)
{
    std::mt19937 random(seed);
    const auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    // A ground texture, a little larger than the frame so it can pan.
    QImage ground(width + 64, height + 64, QImage::Format_RGB32);
    {
        QPainter p(&ground);
        p.fillRect(ground.rect(), QColor(90, 110, 70));
        for (int i = 0; i < 700; ++i) {
            const int g = int(uniform(50, 170));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(g * 0.8, g, g * 0.6));
            p.drawEllipse(QPointF(uniform(0, ground.width()), uniform(0, ground.height())), uniform(2, 14),
                          uniform(2, 10));
        }
    }
    std::vector<Mover> movers;
    // These are discs and boxes only, as int() cuts a draw between 0 and 2 down to 0 or 1.
    for (int i = 0; i < 14; ++i)
        movers.push_back({{uniform(0, width), uniform(height * 0.3, height)}, {uniform(-3, 3), uniform(-1.5, 1.5)},
                          uniform(12, 50), QColor::fromHsv(int(uniform(0, 359)), 180, int(uniform(120, 250))),
                          int(uniform(0, 2))});
    // Faces are spread evenly and grow with i: two faces in a 960 by 540 frame start at x = 240
    // and 720 with sizes 54 and about 92.6.
    for (int i = 0; i < faces; ++i)
        movers.push_back({{width * (i + 0.5) / faces, uniform(height * 0.3, height * 0.7)},
                          {uniform(-1.5, 1.5), uniform(-0.8, 0.8)}, height / 10.0 + height / 14.0 * i, QColor(), 2});

    wl::Frames f;
    f.width = width;
    f.height = height;
    f.channels = grey ? 1 : 3;
    f.count = count;
    for (int n = 0; n < count; ++n) {
        QImage frame(width, height, QImage::Format_RGB888);
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        // The ground moves right by 1 pixel and down by half a pixel per frame. Its spare 64
        // pixels cover the frame while the offset is between -64 and 0, which for x means n up to
        // 32; a longer clip would leave unpainted columns at the left, and a new QImage starts
        // with undefined content.
        p.drawImage(QPointF(-32 + 2.0 * n * 0.5, -32 + 1.0 * n * 0.5), ground);
        QLinearGradient sky(0, 0, 0, height * 0.3);
        sky.setColorAt(0, QColor(70, 120, 200));
        sky.setColorAt(1, QColor(170, 200, 235));
        p.fillRect(QRectF(0, 0, width, height * 0.3), sky);
        for (const Mover& m : movers) {
            const QPointF c = m.at + m.velocity * n;
            if (m.kind == 2) {
                drawFace(p, c, m.size, 215);
                continue;
            }
            // Set for each shape, because drawFace() and earlier shapes leave their own pen and
            // brush in the painter.
            p.setPen(QPen(m.colour.darker(160), 2));
            p.setBrush(m.colour);
            if (m.kind == 0)
                p.drawEllipse(c, m.size / 2, m.size / 2);
            else
                p.drawRect(QRectF(c.x() - m.size / 2, c.y() - m.size / 3, m.size, m.size * 0.66));
        }
        p.end();
        std::normal_distribution<double> grain(0.0, noise);
        for (int y = 0; y < height; ++y) {
            const uchar* row = frame.constScanLine(y);
            for (int x = 0; x < width; ++x) {
                const auto px = [&](int c) { return std::clamp(int(row[3 * x + c] + grain(random)), 0, 255); };
                if (grey) {
                    // The weights add up to 256, so white gives 255 before the noise, which is
                    // added once to the grey value rather than per channel.
                    const int r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
                    f.bytes.push_back(uint8_t(std::clamp(int((r * 77 + g * 150 + b * 29) / 256 + grain(random)), 0, 255)));
                } else {
                    for (int c = 0; c < 3; ++c)
                        f.bytes.push_back(uint8_t(px(c)));
                }
            }
        }
    }
    return f;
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
    if (!writeFile(dir.filePath("raytrace/scene.json"), QJsonDocument(raytraceScene()).toJson(QJsonDocument::Compact),
                   problem))
        return problem;
    // The || skips the second clip, drawing included, when the first cannot be written. The large
    // clip is far noisier than the inset, 9.0 against 2.0.
    if (!writeFile(dir.filePath("videoproc/main.cvf"), clip(960, 540, 8, 11, 2, 9.0, false).encode(), problem)
        || !writeFile(dir.filePath("videoproc/inset.cvf"), clip(320, 180, 8, 12, 1, 2.0, false).encode(), problem))
        return problem;
    QJsonObject faceCascade;
    if (!convertHaarCascade(QString::fromLatin1(kFrontalFaceCascade), faceCascade, problem))
        return problem;
    if (!writeFile(dir.filePath("facedetect/cascade.json"), QJsonDocument(faceCascade).toJson(QJsonDocument::Compact),
                   problem)
        || !writeFile(dir.filePath("facedetect/frames.cvf"), faceClip(1280, 720, 12, 21).encode(), problem))
        return problem;
    // One grey byte per pixel here, so the picture data comes to 12 x 480 x 270 = 1555200 bytes
    // before encoding.
    if (!writeFile(dir.filePath("opticalflow/frames.cvf"), clip(480, 270, 12, 31, 1, 1.0, true).encode(), problem))
        return problem;
    // Two tanks 160 by 180 (smoothing lengths of 1), a block of water collapsing in each. The
    // viscosity lets its waves die down; with much less, the fluid heats up from the
    // integration's errors and ends as a spray at about 0.8 of the rest density, where every
    // frame costs less than the one before.
    const QJsonObject fluid{{"particles", 65536}, {"tanks", 2}, {"columns", 160}, {"spacing", 0.5},
                            {"smoothing", 1.0}, {"width", 160.0}, {"height", 180.0}, {"rest_density", 1000.0}, {"stiffness", 20000.0},
                            {"viscosity", 300.0}, {"gravity", -60.0}, {"time_step", 0.002}, {"wall_damping", 0.5},
                            {"substeps", 8}, {"seed", 3}};
    if (!writeFile(dir.filePath("fluid/fluid.json"), QJsonDocument(fluid).toJson(), problem))
        return problem;
    // Reached only when each step above has succeeded; files written before a failure stay in
    // place.
    return QString();
}

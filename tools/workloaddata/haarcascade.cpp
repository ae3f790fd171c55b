/*
 * Prepares face detection data in two separate ways: it converts an OpenCV cascade XML into JSON,
 * and it paints grey test frames with drawn faces. The conversion reads the XML into stages,
 * stumps and features, keeps the first problem met, and then resolves the stumps' feature numbers
 * while it builds the JSON. The frames are cut from one noise landscape larger than the picture,
 * shifted a little per frame, with heads blended over it and grain added last. One random
 * generator feeds all these steps, so the order of its draws decides the pictures.
 */
#include "haarcascade.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

const char* const kFrontalFaceCascade = CORVENTA_FACE_CASCADE;

namespace {

// One decision stump: the index of a feature, the threshold that goes with it, and the two leaf
// values in file order.
struct Weak
{
    // Stays -1 when the element had no usable internalNodes; convertHaarCascade() refuses such a
    // stump.
    int feature = -1;
    double threshold = 0, below = 0, above = 0;
};

struct Stage
{
    double threshold = 0;
    std::vector<Weak> weak;
};

using Rect = std::array<double, 5>; // x, y, w, h, weight

// A recursive-descent reading of the elements the cascade needs; the others are skipped.
class CascadeXml
{
public:
    // The reader keeps the device pointer without owning it, so the device must be open and
    // outlive this object.
    explicit CascadeXml(QIODevice* device) : m_xml(device) {}

    // Goes through the document once and fills the public members. Rely on them only after a true
    // return: a bad number or rectangle is noted by problem() while the reading goes on.
    bool read(QString& why)
    {
        // Passes over what precedes the root element and keeps the first non-empty comment found
        // there as the notice. Comments further down are not collected.
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isComment() && m_notice.isEmpty())
                m_notice = m_xml.text().toString().trimmed();
            if (m_xml.isStartElement())
                break;
        }
        if (m_xml.name() != QLatin1String("opencv_storage"))
            return bad(why, QStringLiteral("not an OpenCV storage file"));
        // The cascade must be the root's first child element, because no later one is looked at.
        if (!m_xml.readNextStartElement() || m_xml.name() != QLatin1String("cascade"))
            return bad(why, QStringLiteral("no <cascade> of OpenCV's current cascade format"));
        children([&](QStringRef name) {
            if (name == QLatin1String("stageType"))
                m_stageType = text();
            else if (name == QLatin1String("featureType"))
                m_featureType = text();
            else if (name == QLatin1String("width"))
                m_width = int(number());
            else if (name == QLatin1String("height"))
                m_height = int(number());
            else if (name == QLatin1String("stages"))
                children([&](QStringRef) { readStage(); });
            else if (name == QLatin1String("features"))
                children([&](QStringRef) { readFeature(); });
            else
                m_xml.skipCurrentElement();
        });
        // Asked before m_problem, since a syntax error cuts texts short and can cause follow-up
        // complaints; the parser's own message names the real cause.
        if (m_xml.hasError())
            return bad(why, m_xml.errorString() + QStringLiteral(" at line ") + QString::number(m_xml.lineNumber()));
        if (!m_problem.isEmpty())
            return bad(why, m_problem);
        return true;
    }

    QString m_notice, m_stageType, m_featureType, m_problem;
    int m_width = 0, m_height = 0;
    std::vector<Stage> m_stages;
    // Runs in parallel with m_tilted: a stump's feature index is a position in both.
    std::vector<std::vector<Rect>> m_features;
    std::vector<bool> m_tilted;

private:
    static bool bad(QString& why, const QString& what)
    {
        why = what;
        return false;
    }

    // Calls `each` for the direct children of the current element and stops at its end tag. `each`
    // must consume its element by text(), a nested children() or skipCurrentElement(); otherwise
    // the loop would descend into that element and lose the nesting. The name refers to the
    // reader's own buffer, so it has to be compared before reading on.
    void children(const std::function<void(QStringRef)>& each)
    {
        while (m_xml.readNextStartElement())
            each(m_xml.name());
    }

    // Reads up to the element's end tag; a child element inside raises a parser error.
    QString text() { return m_xml.readElementText().trimmed(); }

    // Splits at spaces, so "0 -1 12 0.5" gives four values. A word that is no number still adds a
    // value, which keeps the count right, and the noted problem makes read() fail later.
    std::vector<double> numbers()
    {
        std::vector<double> out;
        for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            bool ok = false;
            out.push_back(word.toDouble(&ok));
            if (!ok)
                problem(QStringLiteral("\"") + word + QStringLiteral("\" is not a number"));
        }
        return out;
    }

    double number()
    {
        const std::vector<double> n = numbers();
        if (n.size() != 1)
            problem(QStringLiteral("an element holds no single number"));
        return n.empty() ? 0 : n[0];
    }

    // Keeps the first complaint, as later ones may merely follow from it.
    void problem(const QString& what)
    {
        if (m_problem.isEmpty())
            m_problem = what + QStringLiteral(" (line ") + QString::number(m_xml.lineNumber()) + QStringLiteral(")");
    }

    void readStage()
    {
        Stage stage;
        children([&](QStringRef name) {
            if (name == QLatin1String("stageThreshold"))
                stage.threshold = number();
            else if (name == QLatin1String("weakClassifiers"))
                children([&](QStringRef) { stage.weak.push_back(readWeak()); });
            else
                m_xml.skipCurrentElement();
        });
        m_stages.push_back(std::move(stage));
    }

    Weak readWeak()
    {
        Weak weak;
        children([&](QStringRef name) {
            if (name == QLatin1String("internalNodes")) {
                // One split "left right feature threshold" whose two children are leaves.
                const std::vector<double> n = numbers();
                // In OpenCV's node format a child link of 0 or below is a leaf number negated, so
                // 0 and -1 mean leaf 0 and leaf 1. "0 -1 12 0.5" is therefore feature 12 with
                // threshold 0.5, while a tree of two splits has eight numbers and is refused.
                if (n.size() != 4 || n[0] != 0 || n[1] != -1)
                    problem(QStringLiteral("a weak classifier is a tree; only stumps are supported"));
                else {
                    weak.feature = int(n[2]);
                    weak.threshold = n[3];
                }
            } else if (name == QLatin1String("leafValues")) {
                const std::vector<double> n = numbers();
                if (n.size() != 2)
                    problem(QStringLiteral("a stump needs two leaf values"));
                else {
                    weak.below = n[0];
                    weak.above = n[1];
                }
            } else {
                m_xml.skipCurrentElement();
            }
        });
        return weak;
    }

    // A feature's index is its place in the file. Both lists grow by one per call, even when a
    // rectangle was bad, so the indices after it stay right.
    void readFeature()
    {
        std::vector<Rect> rects;
        bool tilted = false;
        children([&](QStringRef name) {
            if (name == QLatin1String("rects"))
                children([&](QStringRef) {
                    const std::vector<double> n = numbers();
                    if (n.size() != 5)
                        problem(QStringLiteral("a rectangle needs x, y, width, height and weight"));
                    else
                        rects.push_back({n[0], n[1], n[2], n[3], n[4]});
                });
            else if (name == QLatin1String("tilted"))
                tilted = number() != 0;
            else
                m_xml.skipCurrentElement();
        });
        m_features.push_back(std::move(rects));
        m_tilted.push_back(tilted);
    }

    QXmlStreamReader m_xml;
};

} // namespace

// `out` is assigned in one step after the last check, so a failed call leaves it as it was.
bool convertHaarCascade(const QString& xmlPath, QJsonObject& out, QString& problem)
{
    QFile file(xmlPath);
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
        problem = xmlPath + QStringLiteral(" is missing: the face detection cascade comes from Debian's opencv-data "
                                           "package (scripts/install-deps.sh installs it)");
        return false;
    }
    CascadeXml xml(&file);
    QString why;
    const auto bad = [&](const QString& what) {
        problem = xmlPath + QStringLiteral(": ") + what;
        return false;
    };
    if (!xml.read(why))
        return bad(why);
    // A missing element left its text empty and fails here too.
    if (xml.m_stageType != QLatin1String("BOOST") || xml.m_featureType != QLatin1String("HAAR"))
        return bad(QStringLiteral("not a boosted cascade of Haar features"));
    // The JSON below states a fixed window of 24, and face() draws in the same units.
    if (xml.m_width != 24 || xml.m_height != 24)
        return bad(QStringLiteral("the window is not 24 x 24 pixels"));
    if (xml.m_stages.empty())
        return bad(QStringLiteral("no stages"));

    QJsonArray stages;
    for (const Stage& stage : xml.m_stages) {
        QJsonArray classifiers;
        // The rectangles are copied into the stump, so the JSON needs no feature index: a feature
        // used by two stumps is written twice, an unused one not at all.
        for (const Weak& weak : stage.weak) {
            // Must precede the two lookups by this index, which do no range check themselves.
            if (weak.feature < 0 || size_t(weak.feature) >= xml.m_features.size())
                return bad(QStringLiteral("a weak classifier names no feature"));
            if (xml.m_tilted[size_t(weak.feature)])
                return bad(QStringLiteral("tilted features are not supported"));
            QJsonArray rects;
            for (const Rect& r : xml.m_features[size_t(weak.feature)]) {
                // The workload sums features in integers.
                if (r[4] != std::round(r[4]))
                    return bad(QStringLiteral("a rectangle weight is not a whole number"));
                rects.append(QJsonArray{r[0], r[1], r[2], r[3], r[4]});
            }
            classifiers.append(QJsonObject{{"threshold", weak.threshold}, {"below", weak.below},
                                           {"above", weak.above}, {"rects", rects}});
        }
        stages.append(QJsonObject{{"threshold", stage.threshold}, {"classifiers", classifiers}});
    }
    out = QJsonObject{{"window", 24},
                      {"source", QFileInfo(xmlPath).fileName() + QStringLiteral(" of OpenCV (Debian's opencv-data)")},
                      {"notice", xml.m_notice},
                      {"stages", stages}};
    return true;
}

namespace {

// Smooth value noise: random values on a grid of `cell` pixels, interpolated; the grid
// repeats beyond `width` x `height`.
class ValueNoise
{
public:
    // The two extra columns and rows give at() its right and lower neighbours without wrapping.
    // Width 100 with cell 32 makes 3 + 2 = 5 columns, and x = 99 reads columns 3 and 4.
    ValueNoise(int width, int height, int cell, std::mt19937& random)
        : m_cell(cell), m_columns(width / cell + 2), m_rows(height / cell + 2),
          m_values(size_t(m_columns) * size_t(m_rows))
    {
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (float& v : m_values)
            v = u(random);
    }

    // Blends the four grid values around the point, first along x, then along y, so the result
    // stays within -1 to 1. Coordinates must not be negative, as int() and % would then pick wrong
    // cells.
    float at(int x, int y) const
    {
        const float fx = float(x) / float(m_cell), fy = float(y) / float(m_cell);
        const int ix = int(fx), iy = int(fy);
        const float tx = smooth(fx - float(ix)), ty = smooth(fy - float(iy));
        const auto v = [&](int cx, int cy) {
            return m_values[size_t(cy % m_rows) * size_t(m_columns) + size_t(cx % m_columns)];
        };
        const float top = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * tx;
        const float bottom = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * tx;
        return top + (bottom - top) * ty;
    }

private:
    // Maps 0 to 0 and 1 to 1 with no slope at either end, which hides creases along the grid
    // lines.
    static float smooth(float t) { return t * t * (3.0f - 2.0f * t); }
    // Declared before m_values because its initialiser multiplies m_columns by m_rows.
    int m_cell, m_columns, m_rows;
    std::vector<float> m_values;
};

// A soft elliptic spot: 1 in the centre, 0 from the rim outwards. d is the squared distance, so
// halfway to the rim d = 0.25 and the result is 0.75 * 0.75 = 0.5625.
float blob(float u, float v, float cx, float cy, float rx, float ry)
{
    const float d = ((u - cx) / rx) * ((u - cx) / rx) + ((v - cy) / ry) * ((v - cy) / ry);
    return d >= 1.0f ? 0.0f : (1.0f - d) * (1.0f - d);
}

// A shaded frontal face in the 24 x 24 window it is found in: dark hair and brows, eye sockets
// darker than the cheeks below them, a bright nose ridge, a dark mouth. Returns the grey value
// and how much of the pixel the head covers.
std::pair<float, float> face(float u, float v, float skin)
{
    // Distance from the head's centre, scaled so that the outline lies at 1. The cover falls from
    // 1 at 0.96 to 0 at 1.04, which softens the edge.
    const float d = std::sqrt(((u - 12) / 9.6f) * ((u - 12) / 9.6f) + ((v - 12.8f) / 12.2f) * ((v - 12.8f) / 12.2f));
    const float cover = std::clamp((1.04f - d) / 0.08f, 0.0f, 1.0f);
    float g = skin * (1.0f - 0.22f * d * d);
    // A parabola, as v grows downwards: the hair ends at 3 in the middle and at 6.4 where u is 9.6
    // away from it.
    const float hairline = 3.0f + 3.4f * ((u - 12) / 9.6f) * ((u - 12) / 9.6f);
    if (v < hairline)
        g = 40.0f + 10.0f * std::clamp(v - hairline + 1.0f, 0.0f, 1.0f);
    // The spots add up on top of the skin or hair value, so they have to follow the hair, which
    // replaces g.
    for (float side : {7.4f, 16.6f}) {
        g -= 75.0f * blob(u, v, side, 7.0f, 3.2f, 0.9f);   // brow
        g -= 40.0f * blob(u, v, side, 9.7f, 3.4f, 2.1f);   // socket
        g -= 70.0f * blob(u, v, side, 9.8f, 2.1f, 0.95f);  // eye
        g += 14.0f * blob(u, v, side - 0.4f, 14.2f, 3.2f, 2.6f); // cheek
    }
    g += 22.0f * blob(u, v, 12.0f, 11.6f, 1.2f, 3.8f);     // nose ridge
    g -= 45.0f * blob(u, v, 12.0f, 15.7f, 2.7f, 0.85f);    // under the nose
    g -= 70.0f * blob(u, v, 12.0f, 18.7f, 3.9f, 0.95f);    // mouth
    g -= 20.0f * blob(u, v, 12.0f, 21.2f, 3.5f, 1.2f);     // below the lip
    return {std::clamp(g, 0.0f, 255.0f), cover};
}

// Top left corner at frame 0 and side length in pixels, movement in pixels per frame, and the
// skin's grey value.
struct Head
{
    float x, y, size, dx, dy, skin;
};

} // namespace

wl::Frames faceClip(int width, int height, int count, unsigned seed)
{
    std::mt19937 random(seed);
    // Frame n reads the landscape 2n pixels further right and n further down, so the margin must
    // cover the last frame. With 10 frames it is 28, and the largest shift is 18.
    const int pan = 2 * count + 8;
    const int tw = width + pan, th = height + pan;
    // A landscape: sky with clouds over a hilly horizon, textured ground with 1/f noise (the
    // coarse octaves strongest, as in photographs).
    std::vector<ValueNoise> octaves;
    // Cells of 256, 128, 64 and so on down to 2; the code below picks octaves 0, 1 and 2 by
    // position.
    for (int cell = 256; cell >= 2; cell /= 2)
        octaves.emplace_back(tw, th, cell, random);
    std::vector<float> land(size_t(tw) * size_t(th));
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
            float n = 0, amplitude = 1.0f, total = 0;
            for (const ValueNoise& o : octaves) {
                n += amplitude * o.at(x, y);
                total += amplitude;
                amplitude *= 0.7f;
            }
            // Dividing by the summed weights keeps n within -1 to 1 whatever the number of
            // octaves.
            n /= total;
            // The noise rows are fixed, so the horizon depends on x alone.
            const float horizon = float(th) * (0.32f + 0.08f * octaves[0].at(x, 7))
                                  + 18.0f * octaves[2].at(x, 3);
            float g;
            if (float(y) < horizon)
                g = 200.0f - 60.0f * float(y) / horizon + 40.0f * std::max(0.0f, octaves[1].at(x, y + 999));
            else
                g = 105.0f + 95.0f * n - 20.0f * float(y - horizon) / float(th);
            land[size_t(y) * size_t(tw) + size_t(x)] = g;
        }

    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<Head> heads;
    // Side lengths for a picture 720 pixels high, scaled to the real height.
    const float sizes[] = {70, 96, 130, 170, 230};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const float s = sizes[i] * float(height) / 720.0f;
        // Spreads the heads from left to right. The upper limit leaves room for the drift of at
        // most one pixel per frame: at 1280 x 720 with 10 frames the largest head starts no
        // further right than 1280 - 230 - 20 - 8 = 1022.
        const float x = std::min(float(width) * (0.04f + 0.19f * float(i)) + 20.0f * u(random),
                                 float(width) - s - 2.0f * float(count) - 8.0f);
        const float y = float(height) * 0.35f + (float(height) * 0.6f - s) * u(random);
        // Braces evaluate from left to right, so the three draws go to dx, dy and skin in a fixed
        // order.
        heads.push_back({x, y, s, 2.0f * u(random) - 1.0f, u(random) - 0.5f, 165.0f + 40.0f * u(random)});
    }

    wl::Frames f;
    f.width = width;
    f.height = height;
    f.channels = 1;
    f.count = count;
    f.bytes.resize(f.frameBytes() * size_t(count));
    std::normal_distribution<float> grain(0.0f, 2.5f);
    std::vector<float> frame(size_t(width) * size_t(height));
    for (int n = 0; n < count; ++n) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame[size_t(y) * size_t(width) + size_t(x)] = land[size_t(y + n) * size_t(tw) + size_t(x + 2 * n)];
        // Heads come in growing size, so a larger one covers a smaller one where they meet.
        for (const Head& h : heads) {
            const float hx = h.x + h.dx * float(n), hy = h.y + h.dy * float(n);
            for (int y = std::max(0, int(hy)); y < std::min(height, int(hy + h.size) + 1); ++y)
                for (int x = std::max(0, int(hx)); x < std::min(width, int(hx + h.size) + 1); ++x) {
                    // Takes the pixel's centre into the 24-unit window: for a 96-pixel head, the
                    // pixel 48 to the right lies at 48.5 * 24 / 96 = 12.125.
                    const auto [g, cover] = face((float(x) + 0.5f - hx) * 24.0f / h.size,
                                                 (float(y) + 0.5f - hy) * 24.0f / h.size, h.skin);
                    float& p = frame[size_t(y) * size_t(width) + size_t(x)];
                    p += (g - p) * cover;
                }
        }
        uint8_t* out = f.bytes.data() + f.frameBytes() * size_t(n);
        // Grain comes after the heads so that faces and landscape share it. The clamp precedes the
        // cast, which would otherwise wrap 260 round to 4.
        for (size_t i = 0; i < frame.size(); ++i)
            out[i] = uint8_t(std::clamp(int(std::lround(frame[i] + grain(random))), 0, 255));
    }
    return f;
}

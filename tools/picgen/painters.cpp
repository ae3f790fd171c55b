// Drawings of the built-in pictures. Everything is painted in logical units and scaled, so the
// "retina_" variants are the same drawing at twice the pixel size. Colours follow the client's
// green style sheets.

#include "painters.h"

#include <QFont>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <cmath>
#include <functional>

namespace picgen {
namespace {

// The palette shared by the drawings. Two drawings repeat a colour as numbers to give it an alpha
// of its own: the hash digits use kMid and the glow behind the start button uses kPale, so a
// change here has to be carried over there.
const QColor kDark(0x3d, 0x56, 0x24);
const QColor kGreen(0x52, 0x71, 0x34);
const QColor kMid(0x83, 0xb5, 0x53);
const QColor kLight(0xa4, 0xe2, 0x68);
const QColor kPale(0xdb, 0xf4, 0xc4);
const QColor kText(0x44, 0x44, 0x44);
const QColor kBorder(0xda, 0xda, 0xda);
const QColor kBlue(0x3a, 0x7b, 0xd5);
const QColor kRed(0xd6, 0x45, 0x41);

using Draw = std::function<void(QPainter&, const QSizeF&)>;

// One picture of the table. The draw function is given the logical size and never the pixel size,
// which is what lets the same function serve both scales.
struct Recipe {
    QSize size;  // logical size
    Draw draw;
};

// Renders a recipe at a whole-number scale. A 48 x 48 icon at scale 2 becomes a 96 x 96 image,
// while its draw function still works in a 48 x 48 space because the painter carries the factor.
QImage paint(const Recipe& r, int scale)
{
    QImage img(r.size * scale, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before drawings that leave their
    // corners open, such as the round icons.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(scale, scale);
    r.draw(p, QSizeF(r.size));
    // The painter lets go of the image before it is returned.
    p.end();
    return img;
}

// Takes the size in pixels, not points, so text keeps its proportion to the picture whatever the
// screen's resolution. Sizes are rounded to whole logical units and kept at 1 or more, because Qt
// refuses a pixel size of 0: the label of the 19.2 high CPU chip asks for 6.144 and gets 6.
QFont font(double pixelSize, bool bold = true)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(qMax(1, int(std::lround(pixelSize))));
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Line icons ---------------------------------------------------------------------------------

QPen iconPen(double w = 2.5, const QColor& c = kGreen)
{
    QPen pen(c, w);
    // Round caps and joins let separate strokes meet without notches. A round cap also reaches
    // half the pen width past the end point, which counts when strokes are placed close to an
    // edge.
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Every info icon sits on a pale disc so the set reads as one family.
void iconBase(QPainter& p, const QSizeF& s)
{
    // Has to run first in an icon, since the disc would cover what was drawn before it. It leaves
    // an empty brush and the standard icon pen set, and the icons rely on that: many draw their
    // outlines without choosing a pen.
    p.setPen(Qt::NoPen);
    p.setBrush(kPale);
    p.drawEllipse(QRectF(1, 1, s.width() - 2, s.height() - 2));
    p.setBrush(Qt::NoBrush);
    p.setPen(iconPen());
}

// Draws a chip with three pins on each side, at 1/4, 2/4 and 3/4 of the edge. The pins stick out
// by an eighth of the width beyond r, so the caller must leave that room: a 19.2 wide chip needs
// 2.4 more on every side.
void drawChip(QPainter& p, const QRectF& r, const QString& label)
{
    const double pin = r.width() / 8;
    p.setPen(iconPen(2.0));
    for (int i = 1; i <= 3; ++i) {
        const double t = r.left() + r.width() * i / 4;
        const double u = r.top() + r.height() * i / 4;
        p.drawLine(QPointF(t, r.top() - pin), QPointF(t, r.top()));
        p.drawLine(QPointF(t, r.bottom()), QPointF(t, r.bottom() + pin));
        p.drawLine(QPointF(r.left() - pin, u), QPointF(r.left(), u));
        p.drawLine(QPointF(r.right(), u), QPointF(r.right() + pin, u));
    }
    // The body comes after the pins so that its outline covers their inner ends. The white brush
    // stays set afterwards, and the pen is kDark only if there was a label.
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, 3, 3);
    if (!label.isEmpty()) {
        p.setFont(font(r.height() * 0.32));
        p.setPen(kDark);
        p.drawText(r, Qt::AlignCenter, label);
    }
}

// Both cameras share body, hump and lens, and the flag only chooses the last dot: above the body
// at the right for the front camera, inside the body at the upper left for the rear one. The radii
// are taken from the width in both directions, so the lens stays a circle.
void drawCamera(QPainter& p, const QSizeF& s, bool front)
{
    iconBase(p, s);
    const double w = s.width(), h = s.height();
    QRectF body(w * 0.2, h * 0.34, w * 0.6, h * 0.4);
    p.setBrush(Qt::white);
    p.drawRoundedRect(body, 4, 4);
    p.drawRect(QRectF(w * 0.38, h * 0.26, w * 0.24, h * 0.08));
    p.drawEllipse(body.center(), w * 0.12, w * 0.12);
    p.setBrush(kGreen);
    p.drawEllipse(body.center(), w * 0.05, w * 0.05);
    if (front) {
        // A small person in the corner tells the front camera from the rear one.
        p.setBrush(kMid);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(w * 0.76, h * 0.24), w * 0.07, w * 0.07);
    } else {
        p.setBrush(kLight);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(w * 0.28, h * 0.42), w * 0.03, w * 0.03);
    }
}

// Buttons and tabs ----------------------------------------------------------------------------

void tabBackground(QPainter& p, const QSizeF& s, bool active)
{
    const QRectF r(0, 0, s.width(), s.height());
    // The active tab is flat white with a stripe of 4 units along the top. The others get a
    // vertical gradient, with a lighter line at the top and a darker one at the bottom that give
    // the strip an edge.
    if (active) {
        p.fillRect(r, Qt::white);
        p.fillRect(QRectF(0, 0, s.width(), 4), kMid);
    } else {
        QLinearGradient g(0, 0, 0, s.height());
        g.setColorAt(0, kGreen.lighter(112));
        g.setColorAt(1, kDark);
        p.fillRect(r, g);
        p.fillRect(QRectF(0, 0, s.width(), 1), kMid);
        p.fillRect(QRectF(0, s.height() - 1, s.width(), 1), kDark.darker(130));
    }
}

// Builds a button from layers whose order matters: a shadow, the shaded body that covers most of
// it, and a thin light ring inside the rim. The size is the only thing it knows of its
// surroundings, so start and select use the same code.
void roundButton(QPainter& p, const QSizeF& s, const QColor& base, int state)
{
    // state: 0 normal, 1 hover, 2 pressed
    QColor c = base;
    // lighter(112) multiplies the brightness by 1.12, while darker(115) divides it by 1.15. A
    // factor of 100 leaves a colour as it is.
    if (state == 1)
        c = base.lighter(112);
    else if (state == 2)
        c = base.darker(115);
    const QRectF r(2, 2, s.width() - 4, s.height() - 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    // The shadow is the body's own ellipse moved down by 1.5 units, so only a thin crescent stays
    // visible below the body. The inset of 2 units above leaves room for it.
    p.drawEllipse(r.translated(0, 1.5));
    // The centre of the gradient sits a quarter of the height above the middle, as if lit from
    // above. For the 166 unit button the body is 162 across, so the light falls at y = 42.5
    // instead of 83.
    QRadialGradient g(r.center() - QPointF(0, r.height() * 0.25), r.width() * 0.75);
    // A pressed button uses factor 100 here, so both ends of the gradient are the same colour and
    // the body looks flat. Its inner ring is fainter too, with alpha 30 instead of 90.
    g.setColorAt(0, c.lighter(state == 2 ? 100 : 125));
    g.setColorAt(1, c);
    p.setBrush(g);
    p.setPen(QPen(c.darker(125), 1.5));
    p.drawEllipse(r);
    p.setPen(QPen(QColor(255, 255, 255, state == 2 ? 30 : 90), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.adjusted(3, 3, -3, -3));
}

void barButton(QPainter& p, const QSizeF& s, bool hover, bool stop)
{
    // Half a unit of inset puts the outline of width 1 on whole pixels at scale 1; on the border
    // itself it would be smeared over two rows and cut at the edge.
    const QRectF r(0.5, 0.5, s.width() - 1, s.height() - 1);
    const QColor base = stop ? (hover ? kRed.lighter(115) : kRed) : (hover ? kMid : kGreen);
    QLinearGradient g(0, 0, 0, s.height());
    g.setColorAt(0, base.lighter(115));
    g.setColorAt(1, base.darker(110));
    p.setBrush(g);
    p.setPen(QPen(base.darker(130), 1));
    p.drawRoundedRect(r, 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const double h = s.height();
    // The glyph square and the text share the width. On a 90 x 33 button the square runs from x =
    // 10 to 23.2, and the text is centred between 27.2 and 86.
    const QRectF glyph(10, h * 0.3, h * 0.4, h * 0.4);
    if (stop) {
        p.drawRect(glyph);
    } else {
        // Two triangles, each half the glyph wide, and a bar of 2 units just past its right edge
        // make the skip sign.
        QPolygonF t1, t2;
        t1 << glyph.topLeft() << QPointF(glyph.center().x(), glyph.center().y()) << glyph.bottomLeft();
        t2 << QPointF(glyph.center().x(), glyph.top()) << QPointF(glyph.right(), glyph.center().y())
           << QPointF(glyph.center().x(), glyph.bottom());
        p.drawPolygon(t1);
        p.drawPolygon(t2);
        p.drawRect(QRectF(glyph.right(), glyph.top(), 2, glyph.height()));
    }
    p.setPen(Qt::white);
    p.setFont(font(h * 0.38));
    p.drawText(QRectF(glyph.right() + 4, 0, s.width() - glyph.right() - 8, h), Qt::AlignCenter,
               stop ? QStringLiteral("STOP") : QStringLiteral("SKIP"));
}

void checkbox(QPainter& p, const QSizeF& s, bool checked, bool group)
{
    const QRectF r(1.5, 1.5, s.width() - 3, s.height() - 3);
    // A group box is drawn in white, solid when checked and nearly clear when not, so it needs a
    // darker ground to be seen. The plain box brings its own colours and works on white.
    if (group) {
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(checked ? Qt::white : QColor(255, 255, 255, 60));
    } else {
        p.setPen(QPen(checked ? kGreen : QColor(0xb0, 0xb0, 0xb0), 1.5));
        p.setBrush(checked ? kMid : Qt::white);
    }
    p.drawRoundedRect(r, 3, 3);
    if (checked) {
        QPainterPath tick;
        tick.moveTo(s.width() * 0.25, s.height() * 0.52);
        tick.lineTo(s.width() * 0.43, s.height() * 0.70);
        tick.lineTo(s.width() * 0.76, s.height() * 0.32);
        // The tick has to stand out from the fill chosen above: dark on the white group box, white
        // on the green plain one. Its width follows the box, 2.64 units for a box of 22.
        p.setPen(iconPen(s.width() * 0.12, group ? kDark : Qt::white));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
}

// Logos -----------------------------------------------------------------------------------------

void logoMark(QPainter& p, const QRectF& r)
{
    QPolygonF hex;
    for (int i = 0; i < 6; ++i) {
        // The extra 30 degrees turn the hexagon so that it stands on a corner: the angles run 30,
        // 90, 150 and so on, which puts one corner at the very bottom and one at the very top.
        const double a = M_PI / 3 * i + M_PI / 6;
        hex << r.center() + QPointF(std::cos(a) * r.width() / 2, std::sin(a) * r.height() / 2);
    }
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, kLight);
    g.setColorAt(1, kGreen);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPolygon(hex);
    // Three bars rising: the measured speed.
    p.setBrush(Qt::white);
    const double bw = r.width() * 0.13;
    for (int i = 0; i < 3; ++i) {
        // The bars are 0.22, 0.35 and 0.48 of the height and share a foot line at 0.72. Since y
        // grows downwards, the top of a bar is that line minus its height.
        const double bh = r.height() * (0.22 + 0.13 * i);
        p.drawRoundedRect(QRectF(r.left() + r.width() * (0.26 + 0.18 * i), r.top() + r.height() * 0.72 - bh,
                                 bw, bh), 1, 1);
    }
}

// Draws the mark in a square at the left and two words beside it in different colours. Text is
// laid out from the height, so a narrower picture would cut the words and not shrink them.
void logo(QPainter& p, const QSizeF& s)
{
    const double h = s.height();
    logoMark(p, QRectF(4, 3, h - 6, h - 6));
    p.setFont(font(h * 0.52));
    p.setPen(kDark);
    const QRectF textRect(h + 4, 0, s.width() - h - 4, h);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Corventa"));
    // The trailing space is measured with the word, so the second word starts one space after the
    // first, whatever the font's real widths are. The font must already be set on the painter for
    // this.
    const double wordWidth = QFontMetricsF(p.font()).horizontalAdvance(QStringLiteral("Corventa "));
    p.setPen(kMid);
    p.drawText(textRect.adjusted(wordWidth, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("CL"));
}

void orgLogo(QPainter& p, const QSizeF& s)
{
    const double h = s.height();
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QRectF(4, h * 0.2, h * 0.6, h * 0.6));
    p.setBrush(Qt::white);
    QPolygonF n;
    // Four points joined in this order draw the letter N as one stroke. They lie evenly around the
    // centre of the disc, at 0.3 of the height from its left edge and half way down.
    n << QPointF(4 + h * 0.16, h * 0.66) << QPointF(4 + h * 0.16, h * 0.34) << QPointF(4 + h * 0.44, h * 0.66)
      << QPointF(4 + h * 0.44, h * 0.34);
    p.setPen(iconPen(h * 0.07, Qt::white));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(n);
    p.setPen(kText);
    p.setFont(font(h * 0.36));
    p.drawText(QRectF(h * 0.75 + 4, 0, s.width(), h), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Norvane Ltd"));
}

// Draws a rounded tile with either a short text or, if play is set, a white triangle. In that
// second case the text is ignored and the function returns early.
void socialBadge(QPainter& p, const QSizeF& s, const QColor& c, const QString& letter, bool play = false)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(1, 1, s.width() - 2, s.height() - 2), 6, 6);
    if (play) {
        QPolygonF t;
        t << QPointF(s.width() * 0.38, s.height() * 0.3) << QPointF(s.width() * 0.72, s.height() * 0.5)
          << QPointF(s.width() * 0.38, s.height() * 0.7);
        p.setBrush(Qt::white);
        p.drawPolygon(t);
        return;
    }
    p.setPen(Qt::white);
    // Two characters get a smaller font to fit the same tile: on 32 units that is 13 pixels
    // instead of 19.
    p.setFont(font(s.height() * (letter.size() > 1 ? 0.42 : 0.6)));
    p.drawText(QRectF(0, 0, s.width(), s.height()), Qt::AlignCenter, letter);
}

// Scenes of the tests ---------------------------------------------------------------------------

// Cheap deterministic noise, so every build draws the same pictures.
double hashNoise(int x, int y, int seed)
{
    // Relies on unsigned arithmetic wrapping at 32 bits, which the language defines, so the result
    // is the same on every platform. The value lies between 0 and 1 with both ends possible, and
    // callers that turn it into an index must allow for exactly 1. The seed separates patterns
    // that use the same coordinates.
    quint32 h = quint32(x) * 374761393u + quint32(y) * 668265263u + quint32(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double(h ^ (h >> 16)) / 4294967295.0;
}

// Turns channels from 0..1 into 0..255 with rounding, so 0.5 becomes 128. Values outside the range
// are cut off, and scenes lean on this: highlights and foam may add up to more than 1.
QRgb rgbClamp(double r, double g, double b)
{
    auto c = [](double v) { return int(qBound(0.0, v, 1.0) * 255.0 + 0.5); };
    return qRgb(c(r), c(g), c(b));
}

// A per-pixel scene painted at device resolution, then drawn into the logical rectangle.
using Shader = std::function<QRgb(double u, double v, double aspect)>;

// Calls the shader for each pixel with u and v running from 0 to 1 across the picture, v
// downwards, and aspect as width by height. Scenes multiply u by aspect to keep circles round. The
// painter may only be scaled evenly, because a single factor is read from its transform and used
// for both directions.
void shade(QPainter& p, const QRectF& r, const Shader& f)
{
    // Working at device resolution gives the double-size variant real detail and not enlarged
    // pixels: a 640 x 360 picture at scale 2 is computed as 1280 x 720 and then drawn back into
    // the 640 x 360 rectangle.
    const double scale = p.transform().m11();
    const int w = qMax(1, int(r.width() * scale)), h = qMax(1, int(r.height() * scale));
    QImage img(w, h, QImage::Format_RGB32);
    const double aspect = double(w) / h;
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // 2x2 supersampling keeps the edges smooth.
            int rs = 0, gs = 0, bs = 0;
            for (int k = 0; k < 4; ++k) {
                // The two bits of k choose the sample: x and y offsets of 0.25 or 0.75 inside the
                // pixel. The shader therefore runs four times per pixel, 921,600 times for a 640 x
                // 360 picture, which makes this the place where its cost counts.
                const QRgb c = f((x + 0.25 + 0.5 * (k & 1)) / w, (y + 0.25 + 0.5 * (k >> 1)) / h, aspect);
                rs += qRed(c);
                gs += qGreen(c);
                bs += qBlue(c);
            }
            line[x] = qRgb(rs / 4, gs / 4, bs / 4);
        }
    }
    p.drawImage(r, img);
}

// Serves for points, directions and colours alike; as a colour, x, y and z are red, green and blue
// in 0..1. norm() divides by the length, so it must be given a vector that has one.
struct Vec {
    double x, y, z;
    Vec operator+(const Vec& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec operator-(const Vec& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec operator*(double k) const { return {x * k, y * k, z * k}; }
    double dot(const Vec& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec norm() const
    {
        const double l = std::sqrt(dot(*this));
        return {x / l, y / l, z / l};
    }
};

struct Sphere {
    Vec c;
    double r;
    Vec colour;
    // The share of the mirrored ray in the final colour: 0 is matt, and 0.6 means that 60 percent
    // comes from the reflection.
    double reflect;
};

// Returns the distance along the ray to the nearer intersection, or -1 for none. d must have
// length 1, since the quadratic is solved without its leading factor. A ray from the origin along
// z towards a sphere of radius 1 at z = 6 gives b = -6, c = 35 and disc = 1, so t = 5.
double hitSphere(const Sphere& s, const Vec& o, const Vec& d)
{
    const Vec oc = o - s.c;
    const double b = oc.dot(d), c = oc.dot(oc) - s.r * s.r, disc = b * b - c;
    if (disc < 0)
        return -1;
    const double t = -b - std::sqrt(disc);
    // A tiny or negative distance counts as a miss, which keeps a ray from hitting the surface it
    // has just left. A ray that starts inside a sphere misses it as well, because only the nearer
    // root is tried.
    return t > 1e-4 ? t : -1;
}

// Ray-traced spheres on a checkered floor: clay-white with ambient occlusion, or coloured and
// reflective.
Vec trace(const std::vector<Sphere>& spheres, Vec o, Vec d, bool clay, int depth)
{
    // The direction towards the light, up, to the left and back to the viewer's side. trace()
    // first finds the nearest hit, then shades it by occlusion, shadow and diffuse light, and for
    // reflective surfaces calls itself with the mirrored ray.
    const Vec light = Vec{-0.6, 1.0, -0.5}.norm();
    double best = 1e9;
    int hit = -1;
    for (size_t i = 0; i < spheres.size(); ++i) {
        const double t = hitSphere(spheres[i], o, d);
        if (t > 0 && t < best) {
            best = t;
            hit = int(i);
        }
    }
    // The floor is the plane y = -1, and only rays that point downwards reach it. From a height of
    // 0.4 with d.y = -0.5 the distance is -1.4 / -0.5 = 2.8. The small limit avoids dividing by
    // almost nothing for level rays.
    const double tFloor = d.y < -1e-6 ? (-1.0 - o.y) / d.y : -1;
    // Floor further away than 60 units is treated as sky, so the pattern stops before its squares
    // become smaller than a pixel can show.
    if (hit < 0 && (tFloor < 0 || tFloor > 60)) {
        const double k = qBound(0.0, d.y * 1.6 + 0.35, 1.0);
        return clay ? Vec{0.92, 0.93, 0.94} * (0.85 + 0.15 * k) : Vec{0.55 + 0.2 * k, 0.72 + 0.15 * k, 0.88 + 0.1 * k};
    }
    Vec p, n, base;
    double refl = 0;
    // The sphere wins only if it is nearer than the floor, or if the ray does not reach the floor
    // at all.
    if (hit >= 0 && (tFloor < 0 || best < tFloor)) {
        p = o + d * best;
        n = (p - spheres[hit].c).norm();
        base = spheres[hit].colour;
        refl = spheres[hit].reflect;
    } else {
        p = o + d * tFloor;
        n = {0, 1, 0};
        // floor() keeps the squares regular across zero, where a plain cast would round both -0.5
        // and 0.5 to 0 and make a square of double width. The lowest bit of a negative sum still
        // alternates, so -1 counts as odd.
        const bool check = (int(std::floor(p.x)) + int(std::floor(p.z))) & 1;
        base = clay ? Vec{0.9, 0.9, 0.9} : (check ? Vec{0.85, 0.85, 0.82} : Vec{0.32, 0.44, 0.2});
        refl = clay ? 0 : 0.15;
    }
    // Occlusion from each sphere, by the solid angle it covers.
    double ao = 1.0;
    // Each sphere takes away light in proportion to its squared radius over the squared distance,
    // weighted by how directly the surface faces it. A sphere of radius 1 straight above at
    // distance 2 leaves 0.75. The sphere being shaded does not darken itself: its centre lies
    // behind its own surface, so the cosine is cut to 0.
    for (const Sphere& s : spheres) {
        const Vec toC = s.c - p;
        const double dist = std::sqrt(toC.dot(toC));
        if (dist < 1e-3)
            continue;
        const double cosT = qMax(0.0, n.dot(toC * (1.0 / dist)));
        ao *= 1.0 - cosT * (s.r * s.r) / (dist * dist);
    }
    double shadow = 1.0;
    // The start point is lifted slightly off the surface so that rounding cannot make it shadow
    // itself. The value is set and not multiplied, so a point behind two spheres is no darker than
    // behind one.
    for (const Sphere& s : spheres)
        if (hitSphere(s, p + n * 1e-3, light) > 0)
            shadow = clay ? 0.75 : 0.35;
    const double diff = qMax(0.0, n.dot(light)) * shadow;
    Vec col;
    if (clay) {
        // Both factors keep a base amount, so even a fully covered, unlit point shows 0.25 * 0.55,
        // about 0.14 of its colour, and a fully open, fully lit one shows all of it.
        col = base * (0.25 + 0.75 * ao) * (0.55 + 0.45 * diff);
    } else {
        // The half-way vector between the light and the viewer; -d points back along the ray. The
        // exponent of 60 keeps the highlight small and sharp, and the shadow factor dims it along
        // with the diffuse part.
        const Vec h = (light - d).norm();
        const double spec = std::pow(qMax(0.0, n.dot(h)), 60) * shadow;
        col = base * (0.18 * ao + 0.82 * diff) + Vec{1, 1, 1} * spec * 0.8;
        // Bounds the recursion: calls at depth 0, 1 and 2 may send a mirrored ray, and the one at
        // depth 3 returns its own colour alone. Clay surfaces have a reflection of 0 and never
        // recurse.
        if (refl > 0 && depth < 3) {
            const Vec r = d - n * (2 * d.dot(n));
            col = col * (1 - refl) + trace(spheres, p + n * 1e-3, r, clay, depth + 1) * refl;
        }
    }
    return col;
}

void raytraceScene(QPainter& p, const QRectF& r, bool clay)
{
    const Vec white{0.95, 0.95, 0.95};
    // Each centre lies at its radius minus 1 in height, for instance -0.4 for a radius of 0.6, so
    // the spheres rest on the floor that trace() puts at y = -1. A changed radius needs a changed
    // height, or the sphere floats or sinks.
    const std::vector<Sphere> spheres{
        {{0, 0, 6}, 1.0, clay ? white : Vec{0.85, 0.85, 0.9}, clay ? 0 : 0.6},
        {{-2.1, -0.4, 6.8}, 0.6, clay ? white : Vec{0.83, 0.27, 0.25}, clay ? 0 : 0.2},
        {{2.0, -0.3, 5.6}, 0.7, clay ? white : Vec{0.23, 0.48, 0.84}, clay ? 0 : 0.25},
        {{0.9, -0.65, 4.4}, 0.35, clay ? white : Vec{0.64, 0.89, 0.41}, clay ? 0 : 0.1},
        {{-1.0, -0.7, 4.6}, 0.3, clay ? white : Vec{0.95, 0.75, 0.2}, clay ? 0 : 0.1}};
    shade(p, r, [&](double u, double v, double aspect) {
        // The viewer looks along z from a height of 0.4. v grows downwards and y upwards, hence
        // 0.5 - v, and the added 0.05 tilts the view up a little.
        const Vec d = Vec{(u - 0.5) * aspect * 1.1, (0.5 - v) * 1.1 + 0.05, 1.0}.norm();
        const Vec c = trace(spheres, {0, 0.4, 0}, d, clay, 0);
        return rgbClamp(c.x, c.y, c.z);
    });
}

void raycastScene(QPainter& p, const QRectF& r)
{
    // Height field of rounded hills, marched in fixed steps with fog.
    auto height = [](double x, double z) {
        // The two waves add up to at most 0.9, so no hill rises above 0.7. The viewer in the march
        // below stands at 1.3 and is always above the ground; raising the hills means raising the
        // viewer.
        return 0.6 * std::sin(x * 0.7) * std::cos(z * 0.5) + 0.3 * std::sin(x * 1.9 + z * 1.3) - 0.2;
    };
    shade(p, r, [&](double u, double v, double aspect) {
        const Vec d = Vec{(u - 0.5) * aspect, (0.5 - v) - 0.15, 1.0}.norm();
        const Vec o{0, 1.3, 0};
        double t = 0.2;
        for (int i = 0; i < 160; ++i) {
            const Vec q = o + d * t;
            const double h = height(q.x, q.z);
            // The first step that ends below the ground counts as the hit, without refining it, so
            // the error is at most the length of one step.
            if (q.y < h) {
                const double e = 0.02;
                // The normal comes from height differences over 0.02 units to either side. The
                // middle component is the full distance between the two samples, which gives the
                // slopes their right proportion before norm().
                const Vec n = Vec{height(q.x - e, q.z) - height(q.x + e, q.z), 2 * e,
                                  height(q.x, q.z - e) - height(q.x, q.z + e)}.norm();
                const double diff = qMax(0.0, n.dot(Vec{-0.5, 0.8, -0.3}.norm()));
                // The share of ground colour that remains after the distance t: about half at t =
                // 10. The rest is filled with the sky colour.
                const double fog = std::exp(-t * 0.07);
                const double band = (int(std::floor(q.x * 2)) + int(std::floor(q.z * 2))) & 1 ? 1.0 : 0.9;
                const Vec c = Vec{0.36, 0.55, 0.22} * (0.3 + 0.7 * diff) * band;
                const Vec sky{0.78, 0.86, 0.92};
                return rgbClamp(c.x * fog + sky.x * (1 - fog), c.y * fog + sky.y * (1 - fog),
                                c.z * fog + sky.z * (1 - fog));
            }
            // Steps grow with distance, from about 0.05 near the viewer to 0.25 at t = 10, as far
            // details need less precision. The 160 steps together reach about 62 units; rays still
            // above ground by then are painted as sky.
            t += 0.05 + t * 0.02;
        }
        // At its lowest the sky has the same colour as the fog in the loop above, so distant hills
        // fade into it. The two sets of numbers have to be changed together.
        const double k = qBound(0.0, d.y * 2 + 0.3, 1.0);
        return rgbClamp(0.78 - 0.3 * k, 0.86 - 0.2 * k, 0.92);
    });
}

void juliaScene(QPainter& p, const QRectF& r)
{
    shade(p, r, [](double u, double v, double aspect) {
        // One picture height covers 1.9 units of the plane and, on a square picture, one width
        // covers 1.875, so shapes keep their proportions. Wider pictures show more of the plane to
        // the sides.
        double x = (u - 0.5) * 3.0 * aspect / 1.6, y = (v - 0.5) * 1.9;
        const double cx = -0.8, cy = 0.156;
        int i = 0;
        const int maxIt = 160;
        for (; i < maxIt && x * x + y * y < 16; ++i) {
            // The new x waits in nx because the line for y still needs the old one.
            const double nx = x * x - y * y + cx;
            y = 2 * x * y + cy;
            x = nx;
        }
        // Points that have not escaped after 160 rounds count as inside the set and get one dark
        // colour.
        if (i == maxIt)
            return qRgb(10, 18, 6);
        // Adds a fraction to the round count so the colours flow instead of forming rings. An
        // escape radius of 4 keeps the inner logarithm above 1 and the outer one defined. A point
        // that leaves at exactly 4 gets i + 0.53.
        const double smooth = i + 1 - std::log(std::log(std::sqrt(x * x + y * y))) / std::log(2.0);
        const double k = std::sqrt(qBound(0.0, smooth / 60.0, 1.0));
        return rgbClamp(0.05 + 0.6 * k * k, 0.08 + 0.85 * k, 0.04 + 0.35 * k * k * k);
    });
}

void fftOceanScene(QPainter& p, const QRectF& r)
{
    shade(p, r, [](double u, double v, double aspect) {
        const double horizon = 0.36;
        // Above the horizon line there is only sky, paler towards the horizon. Below it the code
        // can count on v - horizon not being negative.
        if (v < horizon) {
            const double k = v / horizon;
            return rgbClamp(0.55 + 0.35 * k, 0.72 + 0.22 * k, 0.9 + 0.08 * k);
        }
        // Perspective onto the water plane, then a sum of waves as a spectrum would give.
        const double depth = 1.0 / (v - horizon + 0.02);
        // Rows near the horizon lie far away: depth falls from 50 there to about 1.5 at the bottom
        // edge. The 0.02 added above keeps it finite on the horizon itself.
        const double x = (u - 0.5) * aspect * depth * 2, z = depth * 3;
        double h = 0, dx = 0;
        // Each row is one wave: its frequency, the angle of its direction and its phase.
        const double freqs[5][3] = {{1.0, 0.3, 0.0}, {1.7, -0.6, 1.3}, {2.9, 0.9, 2.1}, {4.3, -0.2, 0.7}, {6.1, 0.5, 3.3}};
        for (const auto& f : freqs) {
            const double ph = f[0] * (x * std::sin(f[1]) + z * std::cos(f[1])) + f[2];
            // Heights are divided by the frequency, so short waves are low. The sum for the light
            // needs no such division, because the derivative of a wave brings the frequency back
            // as a factor and cancels it.
            h += std::sin(ph) / f[0];
            dx += std::cos(ph);
        }
        const double light = qBound(0.0, 0.5 + 0.12 * dx, 1.0);
        // Stands for the sky mirrored in the water: full at the horizon, where the view is flat,
        // and down to 0 at the bottom edge.
        const double fres = qBound(0.0, 1.0 - (v - horizon) * 1.6, 1.0);
        // Foam starts from 0 at a height of 1.3, so it has no hard edge. It is added equally to
        // all three channels and whitens the crest.
        const double foam = h > 1.3 ? (h - 1.3) * 1.5 : 0;
        return rgbClamp(0.04 + 0.2 * light + 0.45 * fres + foam, 0.2 + 0.3 * light + 0.4 * fres + foam,
                        0.35 + 0.35 * light + 0.35 * fres + foam);
    });
}

void fluidScene(QPainter& p, const QRectF& r, int density)
{
    QLinearGradient bg(r.topLeft(), r.bottomLeft());
    bg.setColorAt(0, QColor(12, 20, 30));
    bg.setColorAt(1, QColor(4, 8, 12));
    p.fillRect(r, bg);
    // A fixed seed gives the same particles in each run. Three numbers are drawn per particle, so
    // adding, removing or reordering a draw changes the whole picture, while a higher density only
    // adds particles after the existing ones.
    QRandomGenerator rng(4242);
    p.setPen(Qt::NoPen);
    const int n = density;
    const double unit = qMin(r.width(), r.height());
    for (int i = 0; i < n; ++i) {
        // Particles on a swirl, faster (warmer) towards the centre.
        const double a = rng.generateDouble() * 2 * M_PI;
        // The exponent sets how the particles crowd: 0.5 would spread them evenly over the area,
        // and 0.7 gathers them more towards the centre. The distance stays below 0.48.
        const double rad = std::pow(rng.generateDouble(), 0.7) * 0.48;
        const double swirl = a + rad * 9;
        // The turn grows with the distance and bends the cloud into a spiral, stretched to 1.5
        // sideways. On a square tile the outer particles pass the sides, and the clip in testIcon
        // cuts them off.
        const QPointF c = r.center() + QPointF(std::cos(swirl) * rad * unit * 1.5, std::sin(swirl) * rad * unit * 0.9 + 0.1 * unit);
        const double speed = 1.0 - rad * 2;
        // Hue runs from about 0.05, orange, at the centre, where speed is 1, to about 0.53, cyan,
        // at the rim.
        QColor col = QColor::fromHsvF(qBound(0.0, 0.55 - 0.5 * speed, 1.0), 0.8, 0.6 + 0.4 * speed, 0.85);
        p.setBrush(col);
        const double size = unit * (0.006 + 0.006 * rng.generateDouble());
        p.drawEllipse(c, size, size);
    }
}

void faceScene(QPainter& p, const QRectF& r)
{
    QLinearGradient bg(r.topLeft(), r.bottomRight());
    bg.setColorAt(0, QColor(0x8a, 0x9a, 0xa8));
    bg.setColorAt(1, QColor(0x4a, 0x55, 0x60));
    p.fillRect(r, bg);
    const double u = r.height();
    struct Face {
        double x, y, s;
        QColor skin;
    };
    // x and y are fractions of the picture, and s is the size as a fraction of its height. Faces
    // are painted in this order, so a later one covers an earlier one where they meet.
    const Face faces[] = {{0.24, 0.55, 0.26, QColor(0xf1, 0xc2, 0x9b)},
                          {0.52, 0.48, 0.32, QColor(0xc6, 0x8e, 0x62)},
                          {0.8, 0.58, 0.24, QColor(0xe8, 0xb4, 0x8a)}};
    for (const Face& f : faces) {
        const QPointF c(r.left() + f.x * r.width(), r.top() + f.y * r.height());
        const double s = f.s * u;
        // shoulders
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2e, 0x3b, 0x48));
        p.drawEllipse(QRectF(c.x() - s * 0.75, c.y() + s * 0.55, s * 1.5, s * 1.2));
        p.setBrush(f.skin);
        p.drawEllipse(QRectF(c.x() - s * 0.38, c.y() - s * 0.5, s * 0.76, s * 1.0));
        p.setBrush(QColor(0x3a, 0x2a, 0x20));
        // Qt counts angles in sixteenths of a degree, counter-clockwise from the right. 0 to 180
        // is thus the upper half, the hair, and the arc further down, from 200 over 140 degrees,
        // is a smile.
        p.drawChord(QRectF(c.x() - s * 0.4, c.y() - s * 0.56, s * 0.8, s * 0.6), 0, 180 * 16);
        p.setBrush(QColor(0x22, 0x22, 0x22));
        p.drawEllipse(QPointF(c.x() - s * 0.14, c.y() + s * 0.02), s * 0.05, s * 0.05);
        p.drawEllipse(QPointF(c.x() + s * 0.14, c.y() + s * 0.02), s * 0.05, s * 0.05);
        p.setPen(QPen(QColor(0x8a, 0x40, 0x30), s * 0.04, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(c.x() - s * 0.15, c.y() + s * 0.1, s * 0.3, s * 0.2), 200 * 16, 140 * 16);
        // detection box with corner marks
        const QRectF box(c.x() - s * 0.48, c.y() - s * 0.58, s * 0.96, s * 1.16);
        // Line widths grow with the picture but have a floor, or they would vanish on the icons: a
        // scene 60 units high would get 0.48 and is given 1, while one 360 high gets 2.88.
        p.setPen(QPen(kLight, qMax(1.0, u * 0.008)));
        p.drawRect(box);
        const double m = s * 0.18;
        p.setPen(QPen(kLight, qMax(2.0, u * 0.018), Qt::SolidLine, Qt::SquareCap));
        p.drawLine(box.topLeft(), box.topLeft() + QPointF(m, 0));
        p.drawLine(box.topLeft(), box.topLeft() + QPointF(0, m));
        p.drawLine(box.topRight(), box.topRight() + QPointF(-m, 0));
        p.drawLine(box.topRight(), box.topRight() + QPointF(0, m));
        p.drawLine(box.bottomLeft(), box.bottomLeft() + QPointF(m, 0));
        p.drawLine(box.bottomLeft(), box.bottomLeft() + QPointF(0, -m));
        p.drawLine(box.bottomRight(), box.bottomRight() + QPointF(-m, 0));
        p.drawLine(box.bottomRight(), box.bottomRight() + QPointF(0, -m));
    }
}

// The flow function feeds both the coloured background and the arrows, so an arrow always agrees
// with the colour under it.
void flowScene(QPainter& p, const QRectF& r)
{
    // Colour-coded motion field (hue = direction, saturation = speed) with arrows on top.
    auto flow = [](double x, double y) {
        const double vx = std::sin(y * 5.0 + 1.0) + 0.6 * std::cos(x * 3.0);
        const double vy = std::cos(x * 4.0 - 0.5) - 0.4 * std::sin(y * 2.0);
        return QPointF(vx, vy);
    };
    shade(p, r, [&](double u, double v, double) {
        const QPointF f = flow(u, v);
        const double ang = std::atan2(f.y(), f.x());
        const double mag = qMin(1.0, std::hypot(f.x(), f.y()) / 1.6);
        // atan2 gives -pi to pi, and the shift and division bring this into the 0 to 1 that the
        // hue needs. Saturation never drops below 0.25, so slow areas still show their direction.
        const QColor c = QColor::fromHsvF((ang + M_PI) / (2 * M_PI), 0.25 + 0.6 * mag, 0.95);
        return c.rgb();
    });
    p.setPen(QPen(QColor(40, 40, 40, 180), qMax(1.0, r.height() / 160.0), Qt::SolidLine, Qt::RoundCap));
    const int cols = 16, rows = 9;
    // On a 16:9 picture the 16 x 9 grid has square cells, 40 units wide at 640 x 360. An arrow is
    // 0.3 of a cell per unit of speed and stays below two thirds of a cell.
    const double step = r.width() / cols;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cols; ++i) {
            const double u = (i + 0.5) / cols, v = (j + 0.5) / rows;
            const QPointF f = flow(u, v) * (step * 0.3);
            const QPointF a(r.left() + u * r.width(), r.top() + v * r.height());
            const QPointF b = a + f;
            p.drawLine(a, b);
            const double ang = std::atan2(f.y(), f.x());
            const double hl = step * 0.12;
            // The two barbs start at the tip and point back along the arrow, turned by 0.5 radians
            // to either side.
            p.drawLine(b, b - QPointF(std::cos(ang - 0.5) * hl, std::sin(ang - 0.5) * hl));
            p.drawLine(b, b - QPointF(std::cos(ang + 0.5) * hl, std::sin(ang + 0.5) * hl));
        }
    }
}

// The test photo for the blur, noise, histogram and video scenes. It takes its size in device
// pixels, so callers multiply by the painter's scale first. Nothing in it is random, and two calls
// with the same size give the same picture.
QImage landscape(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(0x7f, 0xb2, 0xe0));
    sky.setColorAt(0.6, QColor(0xe8, 0xf0, 0xf6));
    p.fillRect(0, 0, w, h, sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xe0, 0x8a));
    p.drawEllipse(QPointF(w * 0.78, h * 0.25), h * 0.1, h * 0.1);
    QPainterPath hill1, hill2;
    // Each hill is closed through the lower corners of the picture, so the fill reaches the bottom
    // edge. The nearer hill is painted second and covers the foot of the first.
    hill1.moveTo(0, h);
    hill1.lineTo(0, h * 0.62);
    hill1.cubicTo(w * 0.3, h * 0.45, w * 0.5, h * 0.75, w, h * 0.55);
    hill1.lineTo(w, h);
    p.setBrush(kMid);
    p.drawPath(hill1);
    hill2.moveTo(0, h);
    hill2.lineTo(0, h * 0.8);
    hill2.cubicTo(w * 0.35, h * 0.7, w * 0.6, h * 0.9, w, h * 0.76);
    hill2.lineTo(w, h);
    p.setBrush(kGreen);
    p.drawPath(hill2);
    for (int i = 0; i < 7; ++i) {
        // The sine shifts the trees up and down by up to 0.04 of the height, so they do not stand
        // in a straight row.
        const double x = w * (0.08 + 0.13 * i), y = h * (0.72 + 0.04 * std::sin(i * 1.7));
        p.setBrush(QColor(0x6b, 0x4a, 0x2a));
        p.drawRect(QRectF(x - h * 0.01, y, h * 0.02, h * 0.07));
        p.setBrush(kDark);
        p.drawEllipse(QPointF(x, y), h * 0.05, h * 0.06);
    }
    return img;
}

// Blurs along the rows and then along the columns, as often as passes says; repeated box blurs
// come close to a Gaussian. A running sum is used, so the time does not depend on the radius.
QImage boxBlur(QImage img, int radius, int passes)
{
    img = img.convertToFormat(QImage::Format_RGB32);
    const int w = img.width(), h = img.height();
    for (int pass = 0; pass < passes; ++pass) {
        for (int dir = 0; dir < 2; ++dir) {
            // The result needs an image of its own, because the window still reads original pixels
            // behind the one being written.
            QImage out(w, h, QImage::Format_RGB32);
            const int len = dir == 0 ? w : h, lines = dir == 0 ? h : w;
            for (int l = 0; l < lines; ++l) {
                auto px = [&](const QImage& im, int i) -> QRgb {
                    // Positions beyond the edge repeat the edge pixel. The window therefore always
                    // holds 2 * radius + 1 values, and the borders do not darken.
                    i = qBound(0, i, len - 1);
                    return dir == 0 ? im.pixel(i, l) : im.pixel(l, i);
                };
                int sr = 0, sg = 0, sb = 0;
                for (int i = -radius; i <= radius; ++i) {
                    const QRgb c = px(img, i);
                    sr += qRed(c);
                    sg += qGreen(c);
                    sb += qBlue(c);
                }
                const int n = 2 * radius + 1;
                for (int i = 0; i < len; ++i) {
                    const QRgb c = qRgb(sr / n, sg / n, sb / n);
                    if (dir == 0)
                        out.setPixel(i, l, c);
                    else
                        out.setPixel(l, i, c);
                    // Moves the window on by one pixel. With a radius of 2 the sum for i = 5
                    // covers 3 to 7; adding 8 and dropping 3 makes it 4 to 8 for the next pixel.
                    const QRgb add = px(img, i + radius + 1), sub = px(img, i - radius);
                    sr += qRed(add) - qRed(sub);
                    sg += qGreen(add) - qGreen(sub);
                    sb += qBlue(add) - qBlue(sub);
                }
            }
            // The second direction must read the result of the first, so the images change over
            // inside the inner loop.
            img = out;
        }
    }
    return img;
}

void splitLine(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(Qt::white, qMax(1.5, r.height() / 120.0)));
    p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
}

void gaussScene(QPainter& p, const QRectF& r)
{
    const double scale = p.transform().m11();
    const int w = int(r.width() * scale), h = int(r.height() * scale);
    const QImage sharp = landscape(w, h);
    // The radius follows the pixel height, so the blur looks about equally strong at both scales:
    // 3 for the 225 high picture and 7 for its double-size variant. Small icons keep at least 1.
    const QImage blurred = boxBlur(sharp, qMax(1, h / 60), 3);
    p.drawImage(r, sharp);
    const QRectF right(r.center().x(), r.top(), r.width() / 2, r.height());
    // Source and target are both the right half, so the blurred part lines up with the sharp one
    // at the dividing line.
    p.drawImage(right, blurred, QRectF(w / 2.0, 0, w / 2.0, h));
    splitLine(p, r);
}

void denoiseScene(QPainter& p, const QRectF& r)
{
    const double scale = p.transform().m11();
    const int w = int(r.width() * scale), h = int(r.height() * scale);
    QImage noisy = landscape(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x) {
            const QRgb c = noisy.pixel(x, y);
            // Gives a shift between -55 and 55. The same shift goes to all three channels, which
            // makes grey grain and not coloured specks. Only the left half is treated, so the
            // right one shows the clean picture.
            const int n = int((hashNoise(x, y, 7) - 0.5) * 110);
            noisy.setPixel(x, y, qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255),
                                      qBound(0, qBlue(c) + n, 255)));
        }
    p.drawImage(r, noisy);
    splitLine(p, r);
}

void histogramScene(QPainter& p, const QRectF& r)
{
    const double scale = p.transform().m11();
    const QImage img = landscape(int(r.width() * scale), int(r.height() * scale));
    p.drawImage(r, img);
    // Luminance histogram of the picture itself, drawn over its lower part.
    std::vector<int> bins(32, 0);
    // Every second pixel in each direction is enough for the shape of the curve. Grey values from
    // 0 to 255 map to bins 0 to 31, since 255 * 32 / 256 is cut to 31.
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            ++bins[qGray(img.pixel(x, y)) * 32 / 256];
    const int peak = *std::max_element(bins.begin(), bins.end());
    const QRectF panel(r.left() + r.width() * 0.06, r.top() + r.height() * 0.5, r.width() * 0.88, r.height() * 0.42);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawRoundedRect(panel, 4, 4);
    const double bw = panel.width() / bins.size();
    for (size_t i = 0; i < bins.size(); ++i) {
        // The fullest bin takes the whole panel less a margin of 4 units at the top and bottom,
        // and the others are drawn in proportion to it. At least one pixel has been counted, so
        // peak is not 0.
        const double bh = (panel.height() - 8) * bins[i] / double(peak);
        p.setBrush(QColor::fromHsvF(0.25, 0.6, 0.35 + 0.6 * i / bins.size()));
        p.drawRect(QRectF(panel.left() + i * bw + 1, panel.bottom() - 4 - bh, bw - 2, bh));
    }
}

void videoScene(QPainter& p, const QRectF& r)
{
    p.fillRect(r, QColor(0x22, 0x26, 0x2a));
    const double scale = p.transform().m11();
    const double fw = r.width() * 0.5, fh = r.height() * 0.5;
    // Both layers use this one picture. It is made at half the size of the scene, in device
    // pixels, and the second layer shows it mirrored so the two can be told apart.
    const QImage frame = landscape(int(fw * scale), int(fh * scale));
    // Two layers composed: a frame, and a second one blended over it at an offset.
    const QRectF a(r.left() + r.width() * 0.1, r.top() + r.height() * 0.14, fw, fh);
    const QRectF b(r.left() + r.width() * 0.4, r.top() + r.height() * 0.36, fw, fh);
    p.drawImage(a, frame);
    p.setOpacity(0.75);
    p.drawImage(b, frame.mirrored(true, false));
    // Opacity stays with the painter, so it must be reset or the frames and the film holes would
    // be translucent too.
    p.setOpacity(1);
    p.setPen(QPen(Qt::white, qMax(1.0, r.height() / 150)));
    p.setBrush(Qt::NoBrush);
    p.drawRect(a);
    p.drawRect(b);
    // film perforations
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xdd, 0xdd, 0xdd));
    const double hole = r.height() * 0.035;
    // Holes are 1.3 units of hole wide and repeat every 2.6, so gaps and holes are equally wide.
    for (double x = r.left() + hole; x < r.right(); x += hole * 2.6) {
        p.drawRoundedRect(QRectF(x, r.top() + hole * 0.6, hole * 1.3, hole), 1, 1);
        p.drawRoundedRect(QRectF(x, r.bottom() - hole * 1.6, hole * 1.3, hole), 1, 1);
    }
    QPolygonF play;
    const QPointF c = b.center();
    const double s = r.height() * 0.09;
    play << c + QPointF(-s * 0.6, -s) << c + QPointF(s, 0) << c + QPointF(-s * 0.6, s);
    p.setBrush(QColor(255, 255, 255, 220));
    p.drawPolygon(play);
}

void coinScene(QPainter& p, const QRectF& r)
{
    p.fillRect(r, QColor(0x1c, 0x22, 0x18));
    // Hash digits in the background, like blocks being hashed.
    p.setFont(font(r.height() * 0.05, false));
    const QString hex = QStringLiteral("0123456789abcdef");
    const double lh = r.height() * 0.07;
    int k = 0;
    // y is the baseline of the text, so the first row starts one line height below the top edge.
    // The row number k feeds the noise, which makes each row different but the same in every run.
    for (double y = r.top() + lh; y < r.bottom(); y += lh) {
        QString line;
        // The factor stays below 16 because hashNoise can return exactly 1: the index is then 15,
        // the last of the digits.
        for (int i = 0; i < 48; ++i)
            line += hex.at(int(hashNoise(i, k, 3) * 15.99));
        p.setPen(QColor(0x83, 0xb5, 0x53, 60 + int(hashNoise(k, 1, 5) * 60)));
        p.drawText(QPointF(r.left() + 4, y), line);
        ++k;
    }
    const double s = r.height() * 0.32;
    const QPointF c = r.center();
    // The light spot lies up and to the left of the centre. The radius of 1.4 is chosen from
    // there, so the gradient still reaches the far rim of the coin.
    QRadialGradient g(c - QPointF(s * 0.3, s * 0.3), s * 1.4);
    g.setColorAt(0, QColor(0xff, 0xe2, 0x7a));
    g.setColorAt(1, QColor(0xc8, 0x8a, 0x12));
    p.setPen(QPen(QColor(0x9a, 0x66, 0x08), s * 0.05));
    p.setBrush(g);
    p.drawEllipse(c, s, s);
    p.setPen(QPen(QColor(0xff, 0xf0, 0xb0, 160), s * 0.03));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, s * 0.82, s * 0.82);
    p.setPen(QColor(0x8a, 0x5a, 0x05));
    p.setFont(font(s * 1.0));
    p.drawText(QRectF(c.x() - s, c.y() - s, 2 * s, 2 * s), Qt::AlignCenter, QStringLiteral("#"));
}

using Scene = std::function<void(QPainter&, const QRectF&)>;

// Test icon: the scene inside a rounded tile, with an optional badge for the variant.
Draw testIcon(Scene scene, const QString& badge = QString())
{
    // The scene and the badge are captured by value, because the function is kept in the table and
    // runs long after testIcon has returned.
    return [scene, badge](QPainter& p, const QSizeF& s) {
        const QRectF r(1, 1, s.width() - 2, s.height() - 2);
        QPainterPath clip;
        clip.addRoundedRect(r, 8, 8);
        p.save();
        p.setClipPath(clip);
        scene(p, r);
        // Removes the clip and whatever pen, brush or opacity the scene left behind. Without it
        // half of the outline drawn next, which runs along the clip's edge, would be cut away.
        p.restore();
        p.setPen(QPen(QColor(0, 0, 0, 50), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(clip);
        if (!badge.isEmpty()) {
            p.setFont(font(s.height() * 0.18));
            // The badge is as wide as its text plus a tenth of the icon, and grows leftwards from
            // the lower right corner. The font has to be set before the text is measured.
            const double bw = QFontMetricsF(p.font()).horizontalAdvance(badge) + s.width() * 0.1;
            const QRectF b(r.right() - bw - 2, r.bottom() - s.height() * 0.26 - 2, bw, s.height() * 0.26);
            p.setPen(Qt::NoPen);
            p.setBrush(kDark);
            p.drawRoundedRect(b, 3, 3);
            p.setPen(Qt::white);
            p.drawText(b, Qt::AlignCenter, badge);
        }
    };
}

// Loading picture: the scene large, with a soft vignette.
Draw testLoading(Scene scene)
{
    return [scene](QPainter& p, const QSizeF& s) {
        const QRectF r(0, 0, s.width(), s.height());
        scene(p, r);
        // The gradient stays clear up to 0.6 of its radius. At 640 x 360 that is 269 units from
        // the centre, so the middle of the upper and lower edges is untouched and the corners are
        // darkened by an alpha of about 60.
        QRadialGradient v(r.center(), s.width() * 0.7);
        v.setColorAt(0.6, QColor(0, 0, 0, 0));
        v.setColorAt(1, QColor(0, 0, 0, 110));
        p.fillRect(r, v);
    };
}

// A scene filling the whole picture, with a thin frame. The frame sets its own pen and brush,
// since the scene leaves its own on the painter, and lies half a unit inside so that it falls on
// whole pixels.
Draw testShot(Scene scene)
{
    return [scene](QPainter& p, const QSizeF& s) {
        const QRectF r(0, 0, s.width(), s.height());
        scene(p, r);
        p.setPen(QPen(kBorder, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    };
}

// Compare and duel parts ------------------------------------------------------------------------

Draw bar(const QColor& c)
{
    return [c](QPainter& p, const QSizeF& s) {
        QLinearGradient g(0, 0, 0, s.height());
        g.setColorAt(0, c.lighter(120));
        g.setColorAt(1, c.darker(108));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(0, 0, s.width(), s.height()), 3, 3);
        // A faint white layer over the upper 40 percent gives the bar its gloss. It is
        // translucent, so it works with any base colour.
        p.setBrush(QColor(255, 255, 255, 50));
        p.drawRoundedRect(QRectF(1, 1, s.width() - 2, s.height() * 0.4), 2, 2);
    };
}

Draw arrow(const QColor& c, int direction)  // 0 left, 1 right, 2 up, 3 down, -1 blank
{
    return [c, direction](QPainter& p, const QSizeF& s) {
        const QRectF r(2, 2, s.width() - 4, s.height() - 4);
        // The blank form is only a grey ring of the same size and ignores the colour, so it can
        // take the place of an arrow without shifting anything.
        if (direction < 0) {
            p.setPen(QPen(kBorder, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(r);
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(r);
        const QPointF m = r.center();
        const double k = r.width() * 0.26;
        // The up and down arrows carry the duel's ratio text across their middle, so their mark
        // sits small at the edge it points to.
        const double e = r.width() * 0.11;
        // With 58 x 64 units the circle area is 54 x 60, so these points lie 10.2 units inside its
        // upper and lower edge.
        const QPointF top(m.x(), r.top() + r.height() * 0.17);
        const QPointF bottom(m.x(), r.bottom() - r.height() * 0.17);
        QPolygonF t;
        // For left and right, the tip lies k from the centre and the back edge 0.7 k behind it,
        // which makes the triangle look centred. The default branch is the arrow down and also
        // takes any number above 3.
        switch (direction) {
        case 0: t << m + QPointF(-k, 0) << m + QPointF(k * 0.7, -k) << m + QPointF(k * 0.7, k); break;
        case 1: t << m + QPointF(k, 0) << m + QPointF(-k * 0.7, -k) << m + QPointF(-k * 0.7, k); break;
        case 2: t << top + QPointF(0, -e * 0.7) << top + QPointF(e, e * 0.5) << top + QPointF(-e, e * 0.5); break;
        default: t << bottom + QPointF(0, e * 0.7) << bottom + QPointF(e, -e * 0.5) << bottom + QPointF(-e, -e * 0.5); break;
        }
        p.setBrush(Qt::white);
        p.drawPolygon(t);
    };
}

Draw mark(bool ok)
{
    return [ok](QPainter& p, const QSizeF& s) {
        const QRectF r(1, 1, s.width() - 2, s.height() - 2);
        p.setPen(Qt::NoPen);
        p.setBrush(ok ? kMid : QColor(0xc0, 0xc0, 0xc0));
        p.drawEllipse(r);
        // One white pen serves both signs, tick and cross. Its width is a share of the size, about
        // 2 units on a mark of 16.
        p.setPen(iconPen(s.width() * 0.13, Qt::white));
        const double w = s.width(), h = s.height();
        if (ok) {
            QPainterPath tick;
            tick.moveTo(w * 0.28, h * 0.52);
            tick.lineTo(w * 0.44, h * 0.68);
            tick.lineTo(w * 0.73, h * 0.34);
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        } else {
            p.drawLine(QPointF(w * 0.33, h * 0.33), QPointF(w * 0.67, h * 0.67));
            p.drawLine(QPointF(w * 0.67, h * 0.33), QPointF(w * 0.33, h * 0.67));
        }
    };
}

// The table of every picture --------------------------------------------------------------------

QHash<QString, Recipe> buildRecipes()
{
    // The keys are the names that render() is given, so without ".png" and without "retina_". A
    // key used twice would silently replace the first entry. The lambdas run after this function
    // has returned, so they may capture by value only.
    QHash<QString, Recipe> t;
    const QSize icon(48, 48), tab(150, 50), test(62, 62), loading(640, 360), shot(400, 225);

    // Info rows and features
    t["cpu"] = {icon, [](QPainter& p, const QSizeF& s) {
                    iconBase(p, s);
                    drawChip(p, QRectF(s.width() * 0.3, s.height() * 0.3, s.width() * 0.4, s.height() * 0.4), "CPU");
                }};
    t["gpu"] = {icon, [](QPainter& p, const QSizeF& s) {
                    iconBase(p, s);
                    const double w = s.width(), h = s.height();
                    p.setBrush(Qt::white);
                    p.drawRoundedRect(QRectF(w * 0.18, h * 0.32, w * 0.64, h * 0.34), 3, 3);
                    p.drawEllipse(QPointF(w * 0.4, h * 0.49), w * 0.1, w * 0.1);
                    // The line at the left is the bracket, the four short ones below are the
                    // contacts, and the four tall ones beside the fan are the cooling fins.
                    p.drawLine(QPointF(w * 0.22, h * 0.66), QPointF(w * 0.22, h * 0.74));
                    for (int i = 0; i < 4; ++i)
                        p.drawLine(QPointF(w * (0.56 + 0.05 * i), h * 0.66), QPointF(w * (0.56 + 0.05 * i), h * 0.72));
                    for (int i = 0; i < 4; ++i)
                        p.drawLine(QPointF(w * (0.58 + 0.055 * i), h * 0.38), QPointF(w * (0.58 + 0.055 * i), h * 0.6));
                }};
    t["chipset"] = {icon, [](QPainter& p, const QSizeF& s) {
                        iconBase(p, s);
                        // An empty label makes drawChip leave out the text, so that the green core
                        // can be drawn in its place. The core must follow the chip, whose white
                        // body would cover it.
                        drawChip(p, QRectF(s.width() * 0.28, s.height() * 0.28, s.width() * 0.44, s.height() * 0.44), QString());
                        p.setBrush(kLight);
                        p.setPen(Qt::NoPen);
                        p.drawRect(QRectF(s.width() * 0.38, s.height() * 0.38, s.width() * 0.24, s.height() * 0.24));
                    }};
    t["ram"] = {icon, [](QPainter& p, const QSizeF& s) {
                    iconBase(p, s);
                    const double w = s.width(), h = s.height();
                    p.setBrush(Qt::white);
                    p.drawRect(QRectF(w * 0.16, h * 0.36, w * 0.68, h * 0.22));
                    p.setBrush(kMid);
                    p.setPen(Qt::NoPen);
                    for (int i = 0; i < 4; ++i)
                        p.drawRect(QRectF(w * (0.21 + 0.155 * i), h * 0.4, w * 0.1, h * 0.14));
                    // The memory chips were drawn without a pen, so one has to be set again before
                    // the contacts, or they would not appear.
                    p.setPen(iconPen(2.0));
                    for (int i = 0; i < 8; ++i)
                        p.drawLine(QPointF(w * (0.2 + 0.085 * i), h * 0.58), QPointF(w * (0.2 + 0.085 * i), h * 0.64));
                }};
    t["storage"] = {icon, [](QPainter& p, const QSizeF& s) {
                        iconBase(p, s);
                        const double w = s.width(), h = s.height();
                        p.setBrush(Qt::white);
                        p.drawRoundedRect(QRectF(w * 0.22, h * 0.26, w * 0.56, h * 0.48), 4, 4);
                        p.drawEllipse(QPointF(w * 0.5, h * 0.46), w * 0.14, w * 0.14);
                        p.drawLine(QPointF(w * 0.5, h * 0.46), QPointF(w * 0.66, h * 0.66));
                        p.setBrush(kMid);
                        p.setPen(Qt::NoPen);
                        p.drawEllipse(QPointF(w * 0.3, h * 0.67), w * 0.025, w * 0.025);
                    }};
    t["display"] = {icon, [](QPainter& p, const QSizeF& s) {
                        iconBase(p, s);
                        const double w = s.width(), h = s.height();
                        p.setBrush(Qt::white);
                        p.drawRoundedRect(QRectF(w * 0.18, h * 0.24, w * 0.64, h * 0.42), 3, 3);
                        p.drawLine(QPointF(w * 0.5, h * 0.66), QPointF(w * 0.5, h * 0.76));
                        p.drawLine(QPointF(w * 0.36, h * 0.77), QPointF(w * 0.64, h * 0.77));
                    }};
    t["device"] = {icon, [](QPainter& p, const QSizeF& s) {
                       iconBase(p, s);
                       const double w = s.width(), h = s.height();
                       p.setBrush(Qt::white);
                       p.drawRoundedRect(QRectF(w * 0.24, h * 0.26, w * 0.52, h * 0.34), 2, 2);
                       QPolygonF base;
                       base << QPointF(w * 0.16, h * 0.7) << QPointF(w * 0.84, h * 0.7) << QPointF(w * 0.78, h * 0.62)
                            << QPointF(w * 0.22, h * 0.62);
                       p.drawPolygon(base);
                   }};
    t["battery"] = {icon, [](QPainter& p, const QSizeF& s) {
                        iconBase(p, s);
                        const double w = s.width(), h = s.height();
                        p.setBrush(Qt::white);
                        p.drawRoundedRect(QRectF(w * 0.18, h * 0.34, w * 0.58, h * 0.32), 3, 3);
                        p.drawRect(QRectF(w * 0.76, h * 0.43, w * 0.06, h * 0.14));
                        p.setPen(Qt::NoPen);
                        p.setBrush(kMid);
                        // The three cells end at 0.69 of the width, inside the body that ends at
                        // 0.76. A fourth one would run over the pole.
                        for (int i = 0; i < 3; ++i)
                            p.drawRect(QRectF(w * (0.23 + 0.165 * i), h * 0.39, w * 0.13, h * 0.22));
                    }};
    t["back_camera"] = {icon, [](QPainter& p, const QSizeF& s) { drawCamera(p, s, false); }};
    t["front_camera"] = {icon, [](QPainter& p, const QSizeF& s) { drawCamera(p, s, true); }};
    t["features"] = {icon, [](QPainter& p, const QSizeF& s) {
                         iconBase(p, s);
                         const double w = s.width(), h = s.height();
                         for (int i = 0; i < 3; ++i) {
                             const double y = h * (0.32 + 0.18 * i);
                             p.setPen(Qt::NoPen);
                             p.setBrush(kMid);
                             p.drawEllipse(QPointF(w * 0.3, y), w * 0.045, w * 0.045);
                             p.setPen(iconPen());
                             p.drawLine(QPointF(w * 0.4, y), QPointF(w * 0.74, y));
                         }
                     }};
    t["3d_api"] = {icon, [](QPainter& p, const QSizeF& s) {
                       iconBase(p, s);
                       const double w = s.width(), h = s.height();
                       const QPointF top(w * 0.5, h * 0.2), l(w * 0.22, h * 0.36), r(w * 0.78, h * 0.36),
                           c(w * 0.5, h * 0.52), bl(w * 0.22, h * 0.66), br(w * 0.78, h * 0.66), b(w * 0.5, h * 0.82);
                       // The cube is seen from a corner: its three visible faces share the point
                       // c, and each has its own shade, lightest green on top, to give it depth.
                       QPolygonF topFace, leftFace, rightFace;
                       topFace << top << r << c << l;
                       leftFace << l << c << b << bl;
                       rightFace << c << r << br << b;
                       p.setBrush(kLight);
                       p.drawPolygon(topFace);
                       p.setBrush(Qt::white);
                       p.drawPolygon(leftFace);
                       p.setBrush(kPale.darker(108));
                       p.drawPolygon(rightFace);
                   }};
    t["windows"] = {icon, [](QPainter& p, const QSizeF& s) {
                        iconBase(p, s);
                        const double w = s.width(), h = s.height();
                        p.setPen(Qt::NoPen);
                        const QColor cs[4] = {kGreen, kMid, kMid, kGreen};
                        for (int i = 0; i < 4; ++i) {
                            p.setBrush(cs[i]);
                            // i % 2 gives the column and i / 2 the row. Panes of 0.21 at steps of
                            // 0.24 leave a gap of 0.03, and the colour list puts equal colours on
                            // the diagonals.
                            p.drawRect(QRectF(w * (0.27 + 0.24 * (i % 2)), h * (0.27 + 0.24 * (i / 2)), w * 0.21, h * 0.21));
                        }
                    }};
    t["macosx"] = {icon, [](QPainter& p, const QSizeF& s) {
                       iconBase(p, s);
                       const double w = s.width(), h = s.height();
                       p.setBrush(Qt::white);
                       p.drawRoundedRect(QRectF(w * 0.2, h * 0.26, w * 0.6, h * 0.48), 4, 4);
                       p.drawLine(QPointF(w * 0.2, h * 0.38), QPointF(w * 0.8, h * 0.38));
                       p.setPen(Qt::NoPen);
                       const QColor dots[3] = {kRed, QColor(0xf0, 0xb4, 0x29), kMid};
                       for (int i = 0; i < 3; ++i) {
                           p.setBrush(dots[i]);
                           p.drawEllipse(QPointF(w * (0.27 + 0.07 * i), h * 0.32), w * 0.025, w * 0.025);
                       }
                   }};
    t["none"] = {icon, [](QPainter& p, const QSizeF& s) {
                     iconBase(p, s);
                     const double w = s.width(), h = s.height();
                     p.setPen(iconPen(3.0, QColor(0xb0, 0xb0, 0xb0)));
                     p.drawEllipse(QPointF(w / 2, h / 2), w * 0.22, w * 0.22);
                     // Half of the stroke is 0.212 of the width long, just under the ring's radius
                     // of 0.22, so its ends meet the ring without passing it.
                     p.drawLine(QPointF(w * 0.35, h * 0.65), QPointF(w * 0.65, h * 0.35));
                 }};
    t["loupe"] = {QSize(20, 20), [](QPainter& p, const QSizeF& s) {
                      p.setPen(iconPen(2.0, kText));
                      p.drawEllipse(QPointF(s.width() * 0.42, s.height() * 0.42), s.width() * 0.26, s.width() * 0.26);
                      p.setPen(iconPen(3.0, kText));
                      // The handle starts where the ring ends on the diagonal, at about 0.60 of
                      // the size, and is drawn with a thicker pen than the ring.
                      p.drawLine(QPointF(s.width() * 0.62, s.height() * 0.62), QPointF(s.width() * 0.86, s.height() * 0.86));
                  }};
    t["arrow"] = {QSize(22, 22), [](QPainter& p, const QSizeF& s) {
                      p.setPen(iconPen(2.5, kText));
                      QPolygonF v;
                      v << QPointF(s.width() * 0.4, s.height() * 0.28) << QPointF(s.width() * 0.62, s.height() * 0.5)
                        << QPointF(s.width() * 0.4, s.height() * 0.72);
                      p.drawPolyline(v);
                  }};

    // Check boxes
    t["checkbox_check"] = {QSize(22, 22), [](QPainter& p, const QSizeF& s) { checkbox(p, s, true, false); }};
    t["checkbox_uncheck"] = {QSize(22, 22), [](QPainter& p, const QSizeF& s) { checkbox(p, s, false, false); }};
    // The first flag is checked and the second is group.
    t["group_checkbox_check"] = {QSize(22, 22), [](QPainter& p, const QSizeF& s) { checkbox(p, s, true, true); }};
    t["group_checkbox_uncheck"] = {QSize(22, 22), [](QPainter& p, const QSizeF& s) { checkbox(p, s, false, true); }};

    // Device configuration types
    const std::pair<const char*, const char*> configs[] = {{"config_cpu", "CPU"},   {"config_igpu", "iGPU"},
                                                           {"config_dgpu", "dGPU"}, {"config_mgpu", "mGPU"},
                                                           {"config_soc", "SoC"},   {"config_acc", "ACC"}};
    for (const auto& c : configs) {
        const QString label = QString::fromLatin1(c.second);
        // The label is captured as a QString copy, since the loop variable is gone when the
        // picture is drawn.
        t[c.first] = {QSize(40, 40), [label](QPainter& p, const QSizeF& s) {
                          const QRectF r(1, 1, s.width() - 2, s.height() - 2);
                          QLinearGradient g(r.topLeft(), r.bottomLeft());
                          g.setColorAt(0, kMid);
                          g.setColorAt(1, kGreen);
                          p.setPen(Qt::NoPen);
                          p.setBrush(g);
                          p.drawRoundedRect(r, 6, 6);
                          p.setPen(Qt::white);
                          // Labels of four letters get a smaller font, 11 pixels instead of 13 on
                          // the 40 unit tile.
                          p.setFont(font(s.height() * (label.size() > 3 ? 0.27 : 0.32)));
                          p.drawText(r, Qt::AlignCenter, label);
                      }};
    }

    // Tabs
    for (const char* name : {"home", "results", "compare", "info", "settings"}) {
        // Tabs get a background only, so the five names share the same two drawings and nothing
        // needs to be captured.
        t[QString::fromLatin1(name) + "_base"] = {tab, [](QPainter& p, const QSizeF& s) { tabBackground(p, s, false); }};
        t[QString::fromLatin1(name) + "_active"] = {tab, [](QPainter& p, const QSizeF& s) { tabBackground(p, s, true); }};
    }

    // Home page buttons: start is white with black text, select is green with white text.
    for (int state = 0; state < 3; ++state) {
        // The normal state has no suffix, which gives the keys "start", "start_hover" and
        // "start_pressed", and the same for select.
        const QString suffix = state == 0 ? "" : state == 1 ? "_hover" : "_pressed";
        t["start" + suffix] = {QSize(166, 166), [state](QPainter& p, const QSizeF& s) {
                                   roundButton(p, s, QColor(0xf2, 0xf7, 0xec), state);
                               }};
        t["select" + suffix] = {QSize(92, 92), [state](QPainter& p, const QSizeF& s) { roundButton(p, s, kGreen, state); }};
    }
    t["start_bg"] = {QSize(245, 245), [](QPainter& p, const QSizeF& s) {
                         // Rings around where the start and the select buttons sit on the label.
                         const double k = s.width() / 245.0;
                         // Positions are given for a picture of 245 units, and k is 1 at that
                         // size. The rings follow the button sizes: the start button's body has a
                         // radius of 81 inside a ring of 88, and the select button's has 44 inside
                         // 50. A change to either button has to be repeated here.
                         const QPointF start(93 * k, 93 * k), select(190 * k, 189 * k);
                         QRadialGradient g(start, 110 * k);
                         g.setColorAt(0, kPale);
                         // This is kPale with an alpha of 0. Fading to the same colour keeps the
                         // glow from turning grey on its way out.
                         g.setColorAt(1, QColor(0xdb, 0xf4, 0xc4, 0));
                         p.setPen(Qt::NoPen);
                         p.setBrush(g);
                         p.drawEllipse(start, 110 * k, 110 * k);
                         p.setBrush(Qt::NoBrush);
                         p.setPen(QPen(kLight, 3 * k));
                         p.drawEllipse(start, 88 * k, 88 * k);
                         p.setPen(QPen(kMid, 2.5 * k));
                         p.drawEllipse(select, 50 * k, 50 * k);
                         p.setPen(QPen(kLight, 1.5 * k, Qt::DotLine));
                         p.drawArc(QRectF(start.x() - 104 * k, start.y() - 104 * k, 208 * k, 208 * k), 100 * 16, 200 * 16);
                     }};
    // The first flag is hover and the second is stop, which turns the button red and changes its
    // sign and text.
    t["skip"] = {QSize(90, 33), [](QPainter& p, const QSizeF& s) { barButton(p, s, false, false); }};
    t["skip_hover"] = {QSize(90, 33), [](QPainter& p, const QSizeF& s) { barButton(p, s, true, false); }};
    t["stop"] = {QSize(90, 33), [](QPainter& p, const QSizeF& s) { barButton(p, s, false, true); }};
    t["stop_hover"] = {QSize(90, 33), [](QPainter& p, const QSizeF& s) { barButton(p, s, true, true); }};

    // These two functions already have the signature of Draw and go into the table directly.
    t["logo"] = {QSize(244, 44), logo};
    t["org_logo"] = {QSize(160, 44), orgLogo};

    t["social_facebook"] = {QSize(32, 32), [](QPainter& p, const QSizeF& s) { socialBadge(p, s, QColor(0x3b, 0x59, 0x98), "f"); }};
    t["social_twitter"] = {QSize(32, 32), [](QPainter& p, const QSizeF& s) { socialBadge(p, s, QColor(0x1d, 0xa1, 0xf2), "t"); }};
    t["social_linkedin"] = {QSize(32, 32), [](QPainter& p, const QSizeF& s) { socialBadge(p, s, QColor(0x00, 0x77, 0xb5), "in"); }};
    t["social_gplus"] = {QSize(32, 32), [](QPainter& p, const QSizeF& s) { socialBadge(p, s, QColor(0xdd, 0x4b, 0x39), "g+"); }};
    t["social_vimeo"] = {QSize(32, 32), [](QPainter& p, const QSizeF& s) { socialBadge(p, s, QColor(0x1a, 0xb7, 0xea), "v"); }};
    t["social_youtube"] = {QSize(32, 32), [](QPainter& p, const QSizeF& s) {
                               socialBadge(p, s, QColor(0xe5, 0x2d, 0x27), QString(), true);
                           }};

    // Tests
    const Scene face = faceScene, fft = fftOceanScene, julia = juliaScene, gauss = gaussScene,
                histogram = histogramScene, flow = flowScene, video = videoScene, coin = coinScene,
                denoise = denoiseScene, raycast = raycastScene;
    // A Scene takes only a painter and a rectangle, so the choice between clay and colour is fixed
    // in these two wrappers.
    const Scene scene = [](QPainter& p, const QRectF& r) { raytraceScene(p, r, false); };
    const Scene ambocc = [](QPainter& p, const QRectF& r) { raytraceScene(p, r, true); };
    // Makes a scene with a fixed particle count, which is copied into the lambda.
    auto fluid = [](int n) { return Scene([n](QPainter& p, const QRectF& r) { fluidScene(p, r, n); }); };

    // Tests follow one pattern: the plain name is the 62 unit icon, "_loading" the 640 x 360
    // picture and "_shot" the 400 x 225 one. Variants of a test have icons of their own but share
    // the large pictures.
    t["cl_facedetect"] = {test, testIcon(face)};
    t["cl_facedetect_loading"] = {loading, testLoading(face)};
    t["cl_facedetect_shot"] = {shot, testShot(face)};
    t["cl_fft"] = {test, testIcon(fft)};
    t["cl_fft_loading"] = {loading, testLoading(fft)};
    t["cl_fft_shot"] = {shot, testShot(fft)};
    t["cl_fluid_4k"] = {test, testIcon(fluid(60), "4k")};
    t["cl_fluid_32k"] = {test, testIcon(fluid(160), "32k")};
    t["cl_fluid_64k"] = {test, testIcon(fluid(300), "64k")};
    // Particle size follows the picture, so the number decides how dense the cloud looks. The
    // large pictures use 2400 and 1600, where the icons stay at 300 or below to remain readable.
    t["cl_fluid_loading"] = {loading, testLoading(fluid(2400))};
    t["cl_fluid_shot"] = {shot, testShot(fluid(1600))};
    t["cl_fractal_juliaset"] = {test, testIcon(julia)};
    t["cl_fractal_juliaset_loading"] = {loading, testLoading(julia)};
    t["cl_fractal_juliaset_shot"] = {shot, testShot(julia)};
    t["cl_gauss_buff"] = {test, testIcon(gauss, "BUF")};
    t["cl_gauss_img"] = {test, testIcon(gauss, "IMG")};
    t["cl_gauss_loading"] = {loading, testLoading(gauss)};
    t["cl_gauss_shot"] = {shot, testShot(gauss)};
    t["cl_histogram_buff"] = {test, testIcon(histogram, "BUF")};
    t["cl_histogram_img"] = {test, testIcon(histogram, "IMG")};
    t["cl_histogram_loading"] = {loading, testLoading(histogram)};
    t["cl_histogram_shot"] = {shot, testShot(histogram)};
    t["cl_opticalflow_tvl1"] = {test, testIcon(flow)};
    // The same drawing is filed under a second name, so both names can be asked for.
    t["cl_tvl1"] = {test, testIcon(flow)};
    t["cl_tvl1_loading"] = {loading, testLoading(flow)};
    t["cl_tvl1_shot"] = {shot, testShot(flow)};
    t["cl_raytrace_ambocc"] = {test, testIcon(ambocc)};
    t["cl_raytrace_ambocc_loading"] = {loading, testLoading(ambocc)};
    t["cl_raytrace_ambocc_shot"] = {shot, testShot(ambocc)};
    t["cl_raytrace_scene"] = {test, testIcon(scene)};
    t["cl_raytrace_scene_loading"] = {loading, testLoading(scene)};
    t["cl_raytrace_scene_shot"] = {shot, testShot(scene)};
    t["cl_raytrace_raycast"] = {test, testIcon(raycast)};
    t["cl_raytrace_raycast_loading"] = {loading, testLoading(raycast)};
    t["cl_raytrace_raycast_shot"] = {shot, testShot(raycast)};
    t["cl_video_proc"] = {test, testIcon(video)};
    t["cl_video_proc_loading"] = {loading, testLoading(video)};
    t["cl_video_proc_shot"] = {shot, testShot(video)};
    t["cl_video_processing_denoise"] = {test, testIcon(denoise)};
    t["cl_video_processing_denoise_m"] = {test, testIcon(denoise, "M")};
    t["cl_video_processing_denoise_shot"] = {shot, testShot(denoise)};
    t["cl_video_processing_gauss"] = {test, testIcon(gauss)};
    t["cl_video_processing_gauss_shot"] = {shot, testShot(gauss)};
    t["cl_bitcoin"] = {test, testIcon(coin)};
    t["cl_bitcoin_loading"] = {loading, testLoading(coin)};
    t["cl_bitcoin_shot"] = {shot, testShot(coin)};

    // Compare bars and duel arrows
    // The duel arrows at the size of the duel row's arrow labels.
    const QSize barSize(200, 24), arrowSize(58, 64);
    t["compare_blue"] = {barSize, bar(kBlue)};
    t["compare_green_high"] = {barSize, bar(kMid)};
    t["compare_green_mid"] = {barSize, bar(kLight)};
    t["compare_red_high"] = {barSize, bar(kRed)};
    t["compare_red_mid"] = {barSize, bar(kRed.lighter(130))};
    // The colour is a filler here, because the direction of -1 draws the ring alone.
    t["duel_arrow_blank"] = {arrowSize, arrow(Qt::transparent, -1)};
    t["duel_blue_arrow_left"] = {arrowSize, arrow(kBlue, 0)};
    t["duel_blue_arrow_right"] = {arrowSize, arrow(kBlue, 1)};
    t["duel_green_arrow"] = {arrowSize, arrow(kMid, 2)};
    t["duel_red_arrow"] = {arrowSize, arrow(kRed, 3)};
    t["support"] = {QSize(16, 16), mark(true)};
    t["notsupport"] = {QSize(16, 16), mark(false)};
    return t;
}

}  // namespace

// Looks up a picture by its bare name and paints it. An unknown name gives a null image, which the
// caller has to test for. A QGuiApplication must exist first, because the drawings use fonts.
QImage render(const QString& name, int scale)
{
    // The table is built on the first call and kept until the program ends, so later calls cost
    // only the lookup. Nothing is painted while it is built; each call paints its picture anew.
    static const QHash<QString, Recipe> recipes = buildRecipes();
    const auto it = recipes.constFind(name);
    if (it == recipes.constEnd())
        return QImage();
    return paint(*it, scale);
}

}  // namespace picgen

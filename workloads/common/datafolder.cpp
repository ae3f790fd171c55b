/*
 * Reads a test's files from its data folder and checks them before use, and moves clip frames
 * cyclically so that passes differ. DataFolder::read() is the base of json() and frames(), and
 * errors leave as Failure through fail(). Frames::encode() writes the layout that
 * DataFolder::frames() parses.
 */
#include "datafolder.h"

#include "clcall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace wl {

namespace {

uint32_t readU32(const QByteArray& data, int offset)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(data.constData()) + offset);
}

// The step, near 0.382 of `size`, by which a pass moves further along it: coprime with it.
int passStep(int size)
{
    if (size <= 1)
        return 0;
    // For size 16 the rounded start is 6, which shares the factor 2 with 16, so the step becomes
    // 7. Being coprime, its multiples reach each offset once before repeating.
    int step = std::max(1, int(std::lround(size * 0.381966)));
    while (std::gcd(step, size) != 1)
        ++step;
    return step;
}

} // namespace

Frames::Shift Frames::passShift(uint64_t pass) const
{
    if (width <= 0 || height <= 0)
        return {};
    // Along the columns first; each full round of them moves the rows one step on.
    const uint64_t w = uint64_t(width), h = uint64_t(height);
    // Reducing the pass before multiplying keeps the products small. With 16x16 frames pass 3
    // gives dx = 21 mod 16 = 5 and dy = 0, and pass 17 gives 7 and 7.
    return {int(pass % w * uint64_t(passStep(width)) % w), int(pass / w % h * uint64_t(passStep(height)) % h)};
}

void Frames::shiftedFrame(int index, Shift shift, uint8_t* out) const
{
    const uint8_t* in = frame(index);
    const size_t c = size_t(channels), w = size_t(width);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = in + size_t((y + shift.dy) % height) * w * c;
        uint8_t* to = out + size_t(y) * w * c;
        // A row is copied in two pieces: from column dx to its end, then the first dx columns.
        // With dx = 1, abcd becomes bcda. dx must lie between 0 and the width, or this length
        // wraps.
        const size_t head = (w - size_t(shift.dx)) * c;
        std::copy_n(row + size_t(shift.dx) * c, head, to);
        std::copy_n(row, size_t(shift.dx) * c, to + head);
    }
}

std::vector<uint8_t> Frames::shiftedFrame(int index, Shift shift) const
{
    std::vector<uint8_t> out(frameBytes());
    shiftedFrame(index, shift, out.data());
    return out;
}

QByteArray Frames::encode() const
{
    QByteArray out("CVF1");
    for (int v : {width, height, channels, count}) {
        uchar b[4];
        qToLittleEndian<quint32>(quint32(v), b);
        out.append(reinterpret_cast<const char*>(b), 4);
    }
    out.append(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    return out;
}

QString DataFolder::path(const QString& name) const
{
    return QDir(m_path).filePath(name);
}

QByteArray DataFolder::read(const QString& name) const
{
    QFile file(path(name));
    // The isFile() test turns away folders, and a file that cannot be opened gets the same word as
    // a missing one.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        fail("FILE_NOT_FOUND");
    return file.readAll();
}

QJsonObject DataFolder::json(const QString& name) const
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(read(name), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        fail(("Malformed data file " + name + ": "
              + (doc.isNull() ? error.errorString() : QStringLiteral("not a JSON object")))
                 .toStdString());
    return doc.object();
}

Frames DataFolder::frames(const QString& name, int channels) const
{
    const QByteArray data = read(name);
    // fail() throws, so each check below ends the parsing when it calls this.
    const auto malformed = [&](const char* why) { fail(("Malformed data file " + name + ": ").toStdString() + why); };
    // The header takes 4 + 4 * 4 = 20 bytes; this test must precede the readU32() calls, which
    // check no bounds.
    if (data.size() < 20 || !data.startsWith("CVF1"))
        malformed("not a frames file");
    Frames f;
    f.width = int(readU32(data, 4));
    f.height = int(readU32(data, 8));
    f.channels = int(readU32(data, 12));
    f.count = int(readU32(data, 16));
    // Header values too big for an int turn negative and fail here as well. The limits also keep
    // the size product below within 64 bits.
    if (f.width < 16 || f.height < 16 || f.width > 8192 || f.height > 8192 || f.count < 2 || f.count > 4096)
        malformed("unusable frame size or count");
    if (f.channels != channels)
        malformed(channels == 1 ? "grey frames expected" : "RGB frames expected");
    if (quint64(data.size() - 20) != quint64(f.frameBytes()) * quint64(f.count))
        malformed("length does not match its header");
    f.bytes.assign(data.begin() + 20, data.end());
    return f;
}

double number(const QJsonObject& object, const char* key, double low, double high, const QString& file)
{
    const QJsonValue v = object.value(QLatin1String(key));
    const double x = v.toDouble(std::nan(""));
    // Written as a negated range so that NaN fails too; both limits are allowed values.
    if (!v.isDouble() || !(x >= low && x <= high))
        fail(("Malformed data file " + file + ": " + key + " must be a number from ").toStdString()
             + std::to_string(low) + " to " + std::to_string(high));
    return x;
}

} // namespace wl

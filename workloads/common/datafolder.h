#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace wl {

// Frames of a video clip as the data tool writes them ("frames.cvf"): the magic "CVF1", then
// width, height, channels (1 grey, 3 RGB) and frame count as little-endian 32-bit numbers,
// then the frames' bytes, row by row, top row first.
struct Frames
{
    int width = 0;
    int height = 0;
    int channels = 0;
    int count = 0;
    std::vector<uint8_t> bytes;

    size_t frameBytes() const { return size_t(width) * size_t(height) * size_t(channels); }
    const uint8_t* frame(int index) const { return bytes.data() + frameBytes() * size_t(index % count); }
    QByteArray encode() const;

    // How a pass of the clip is moved, so that no pass repeats the input of one before: its
    // frames cyclically shifted by dx columns and dy rows (pixel (x, y) of the moved frame is
    // pixel ((x + dx) mod width, (y + dy) mod height) of the clip's). Pass 0 is the clip as it
    // is; the passes after move by about 0.38 of the width and 0.38 of the height further each
    // (steps coprime with them), so that no two passes before width * height / gcd of them
    // alike, and one pass shares little with the next.
    struct Shift
    {
        int dx = 0, dy = 0;
        bool operator==(const Shift& o) const { return dx == o.dx && dy == o.dy; }
        bool operator<(const Shift& o) const { return dx != o.dx ? dx < o.dx : dy < o.dy; }
    };
    Shift passShift(uint64_t pass) const;
    // Frame `index` moved by `shift`, into `out` (frameBytes() bytes).
    void shiftedFrame(int index, Shift shift, uint8_t* out) const;
    std::vector<uint8_t> shiftedFrame(int index, Shift shift) const;
};

// The test's data folder (the descriptor's read path). A missing file fails with
// "FILE_NOT_FOUND"; a malformed one with a sentence naming it.
class DataFolder
{
public:
    explicit DataFolder(QString path) : m_path(std::move(path)) {}

    QString path(const QString& name) const;
    QByteArray read(const QString& name) const;
    QJsonObject json(const QString& name) const;
    Frames frames(const QString& name, int channels) const;

private:
    QString m_path;
};

// Reads numbers of a JSON object with a range check; a missing or out-of-range member fails
// with a sentence naming the file and the member.
double number(const QJsonObject& object, const char* key, double low, double high, const QString& file);

} // namespace wl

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

#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace QtUI {

// Pictures that come with the synchronised data (the devices' pictures on Compare). A picture
// file names its own size, and a decoder allocates what it names before it reads a pixel: a
// file of a few hundred bytes can declare 30000 x 30000 pixels (3.6 GB).
struct PictureFile
{
    // No picture of the data comes near these; the rows show them at 40 x 40.
    static constexpr int kMaxSide = 4096;
    static constexpr qint64 kMaxPixels = qint64(kMaxSide) * kMaxSide;
    static constexpr qint64 kMaxFileBytes = qint64(16) << 20;

    // The picture at path decoded at the size it is shown: scaled to fit `shown` with its
    // aspect kept (the declared size when `shown` is empty). Only a regular file within
    // kMaxFileBytes whose declared size is within kMaxSide and kMaxPixels is decoded; otherwise
    // a null image and the reason ("declares 30000 x 30000 pixels, more than ...").
    static QImage load(const QString& path, const QSize& shown, QString* reason = nullptr);
};

}  // namespace QtUI

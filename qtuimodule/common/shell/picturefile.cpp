/*
 * Decodes a picture in three steps: a bounded read into memory, a check of the size in the header,
 * then the decoding itself. A step that refuses leaves the image null and says why.
 */
#include "picturefile.h"

#include "resourcehandler.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace QtUI {

QImage PictureFile::load(const QString& path, const QSize& shown, QString* reason)
{
    QString why;
    QImage image;
    QByteArray bytes;
    if (ResourceHandler::readDataFile(path, kMaxFileBytes, bytes, why)) {
        // The buffer reads bytes in place, so bytes must stay unchanged until reader is done.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The size the file declares, read from its header before anything is decoded.
        const QSize declared = reader.size();
        if (!declared.isValid() || declared.isEmpty()) {
            why = reader.canRead() ? QStringLiteral("its size cannot be read")
                                   : QStringLiteral("not a picture: ") + reader.errorString();
        } else if (declared.width() > kMaxSide || declared.height() > kMaxSide
                   || qint64(declared.width()) * declared.height() > kMaxPixels) {
            why = QStringLiteral("declares %1 x %2 pixels, more than %3 x %3")
                      .arg(declared.width())
                      .arg(declared.height())
                      .arg(kMaxSide);
        } else {
            // For 40 x 40 shown, 400 x 200 decodes to 40 x 20; 4000 x 10 would round to 40 x 0,
            // which expandedTo raises to 40 x 1.
            if (!shown.isEmpty())
                reader.setScaledSize(declared.scaled(shown, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
            image = reader.read();
            if (image.isNull())
                why = QStringLiteral("cannot be decoded: ") + reader.errorString();
        }
    }
    // Success clears the caller's string, so no older reason stays in it.
    if (reason)
        *reason = image.isNull() ? why : QString();
    return image;
}

}  // namespace QtUI

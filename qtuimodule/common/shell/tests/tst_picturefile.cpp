// Pictures of the synchronised data: read only as regular files within their bounds, refused
// by the size they declare before anything is decoded, and decoded at the size shown.

#include "picturefile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using QtUI::PictureFile;

namespace {

// The CRC-32 that PNG uses, worked out bit by bit with the lowest bit first. declaring() needs it
// because a changed header with its old checksum could be refused as damaged before its size is
// looked at.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        // The cast keeps a byte such as 0x89 from being sign-extended where char is signed, which
        // would also flip the upper 24 bits.
        crc ^= quint8(byte);
        // Subtracting the lowest bit from 0 gives a mask: a 1 becomes 0xffffffff and lets the
        // polynomial in, a 0 stays 0 and leaves a plain shift.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray encoded(const QSize& size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so it is filled to give the same bytes on each run.
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A small picture whose header declares another size, as a hostile server can send it.
QByteArray declaring(const QSize& declared, const char* format)
{
    QByteArray bytes = encoded(QSize(8, 8), format);
    if (qstrcmp(format, "PNG") == 0) {
        // IHDR follows the signature: length, type, width, height, ..., CRC of type and data.
        qToBigEndian<quint32>(quint32(declared.width()), bytes.data() + 16);
        qToBigEndian<quint32>(quint32(declared.height()), bytes.data() + 20);
        // The checksum covers 17 bytes from offset 12: 4 of the type and 13 of the data, in which
        // the width is at 16 and the height at 20. It is stored right after them, at 12 + 17 = 29,
        // and must be computed after both sizes are written.
        qToBigEndian<quint32>(crc32(bytes.mid(12, 17)), bytes.data() + 29);
    } else {
        // The frame header: FF C0, length, precision, height, width.
        const int frame = bytes.indexOf("\xff\xc0");
        // Past the marker (2 bytes), the length (2) and the precision (1) comes the height at +5,
        // then the width at +7. Both are 16-bit, so 30000 fits.
        qToBigEndian<quint16>(quint16(declared.height()), bytes.data() + frame + 5);
        qToBigEndian<quint16>(quint16(declared.width()), bytes.data() + frame + 7);
    }
    return bytes;
}

}  // namespace

// load_data() describes a directory entry and the expected outcome; load() creates that entry in a
// fresh folder, loads it for a 40 x 40 area and compares the image size and the reason.
class TestPictureFile : public QObject
{
    Q_OBJECT
private slots:
    void load_data();
    void load();
};

void TestPictureFile::load_data()
{
    QTest::addColumn<QString>("kind");   // how the entry is made: bytes, fifo, zero, folder, huge
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("decoded");  // the image's size; empty when refused
    QTest::addColumn<QString>("reason");

    const QString tooMany = "declares 30000 x 30000 pixels, more than 4096 x 4096";
    // The picture keeps its proportions within 40 x 40: 400 x 200 shrinks by ten to 40 x 20, and
    // the JPEG below from 200 x 400 to 20 x 40.
    QTest::newRow("PNG, decoded at the size shown") << "bytes" << encoded(QSize(400, 200), "PNG") << QSize(40, 20)
                                                    << QString();
    QTest::newRow("JPEG, decoded at the size shown") << "bytes" << encoded(QSize(200, 400), "JPEG") << QSize(20, 40)
                                                     << QString();
    QTest::newRow("PNG declaring 30000 x 30000") << "bytes" << declaring(QSize(30000, 30000), "PNG") << QSize()
                                                 << tooMany;
    QTest::newRow("JPEG declaring 30000 x 30000") << "bytes" << declaring(QSize(30000, 30000), "JPEG") << QSize()
                                                  << tooMany;
    // Just 4097 pixels in all, far fewer than 4096 x 4096 holds, so this row shows that each side
    // is bounded by itself.
    QTest::newRow("one side past the bound") << "bytes" << declaring(QSize(4097, 1), "PNG") << QSize()
                                             << "declares 4097 x 1 pixels, more than 4096 x 4096";
    QTest::newRow("not a picture") << "bytes" << QByteArray("<html>no picture</html>") << QSize()
                                   << "not a picture: Unsupported image format";
    // Opening a FIFO for reading normally waits for a writer, so a loader that opened it that way
    // would hang here.
    QTest::newRow("FIFO") << "fifo" << QByteArray() << QSize() << "not a regular file";
    QTest::newRow("link to /dev/zero") << "zero" << QByteArray() << QSize() << "not a regular file";
    QTest::newRow("folder") << "folder" << QByteArray() << QSize() << "not a regular file";
    QTest::newRow("past the byte bound") << "huge" << QByteArray() << QSize() << "larger than 16777216 bytes";
}

void TestPictureFile::load()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, decoded);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The JPEG row uses this .png name too, so the format has to be found from the content.
    const QString path = dir.filePath("device.png");
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "zero") {
        QVERIFY(QFile::link("/dev/zero", path));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        if (kind == "huge")
            QVERIFY(file.resize(PictureFile::kMaxFileBytes + 1));
    }

    // Filled beforehand to show that a successful load clears an old reason.
    QString why = "stale";
    const QImage image = PictureFile::load(path, QSize(40, 40), &why);
    // A default QSize is -1 x -1 and so counts as empty, which is how the rows ask for a null
    // image.
    QCOMPARE(image.isNull(), decoded.isEmpty());
    if (!image.isNull())
        QCOMPARE(image.size(), decoded);
    QCOMPARE(why, reason.isNull() ? QString() : reason);
}

QTEST_MAIN(TestPictureFile)
#include "tst_picturefile.moc"

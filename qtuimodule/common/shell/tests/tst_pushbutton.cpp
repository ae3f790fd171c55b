// The pictures a PushButton paints in each pointer state, sampled from grab().
#include "pushbutton.h"

#include <QtTest>

#include <QTemporaryDir>

namespace {

// One colour over the whole picture, so a single sampled pixel tells which picture was painted.
QString writePicture(const QTemporaryDir& dir, const QString& name, const QColor& color)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(color);
    const QString path = dir.filePath(name + ".png");
    image.save(path);
    return path;
}

// The three paths are filled in by one arg() call, so a path that itself holds something like %2
// is not replaced again. The text colour #00f is the blue that the last test counts.
QString sheetFor(const QString& normal, const QString& hover, const QString& pressed)
{
    return QString("QPushButton#startButton { color: #00f; font-size: 20px;"
                   " border-image: url(%1) 0 0 0 0 stretch stretch; }\n"
                   "QPushButton#startButton:hover { border-image: url(%2) 0 0 0 0 stretch stretch; }\n"
                   "QPushButton#startButton:pressed { border-image: url(%3) 0 0 0 0 stretch stretch; }")
        .arg(normal, hover, pressed);
}

// Delivers the event directly and returns after it is handled, so the tests can play the pointer
// entering and leaving without moving a real one.
void sendEvent(QWidget* w, QEvent::Type type)
{
    QEvent event(type);
    QApplication::sendEvent(w, &event);
}

// Samples near the corner, away from the middle where the caption goes.
QColor corner(PushButton& button)
{
    return button.grab().toImage().pixelColor(2, 2);
}

} // namespace

// Covers reading the picture paths from the style sheet, choosing the picture from whether the
// pointer is inside and the button held, and drawing the caption. The painting tests use plain
// coloured files and look at pixels of grab().
class TestPushButton : public QObject {
    Q_OBJECT

private slots:
    void readsPicturesFromItsStyleSheet()
    {
        PushButton button;
        button.setStyleSheet(
            "QPushButton#selectButton { color: #fff; font-weight: normal; font-size: 20px; "
            "border-image: url(:/select.png) 0 0 0 0 stretch stretch; }"
            "QPushButton#selectButton:hover { border-image: url(:/select_hover.png) 0 0 0 0 "
            "stretch stretch; }"
            "QPushButton#selectButton:pressed { border-image: url(:/select_pressed.png) 0 0 0 0 "
            "stretch stretch; }");
        // The getters return what stands inside url(...), without the slice numbers and stretch
        // words that follow it.
        QCOMPARE(button.normalPicture(), QString(":/select.png"));
        QCOMPARE(button.hoverPicture(), QString(":/select_hover.png"));
        QCOMPARE(button.pressedPicture(), QString(":/select_pressed.png"));
        QCOMPARE(button.textColor(), QString("#fff"));
    }

    void paintsThePictureOfItsState()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QColor red(255, 0, 0), green(0, 255, 0);
        PushButton button;
        button.setObjectName("startButton");
        button.setStyleSheet(sheetFor(writePicture(dir, "normal", red),
                                      writePicture(dir, "hover", green),
                                      writePicture(dir, "pressed", QColor(255, 255, 0))));
        button.resize(120, 60);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        // Set up before the first press, so that it counts both clicks below.
        QSignalSpy clicked(&button, &QPushButton::clicked);

        QCOMPARE(corner(button), red);
        sendEvent(&button, QEvent::Enter);
        QCOMPARE(corner(button), green);
        QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(60, 30));
        QCOMPARE(corner(button), QColor(255, 255, 0));
        // Leaving with the button held shows the normal picture.
        sendEvent(&button, QEvent::Leave);
        QCOMPARE(corner(button), red);
        QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(60, 30));
        QCOMPARE(corner(button), red);
        // Pressed while the pointer is outside is still the normal picture.
        QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(60, 30));
        QCOMPARE(corner(button), red);
        sendEvent(&button, QEvent::Enter);
        // The button is still held when the pointer comes back, so the pressed picture returns
        // without a new press.
        QCOMPARE(corner(button), QColor(255, 255, 0));
        QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(60, 30));
        QCOMPARE(corner(button), green);
        // Both releases are at (60, 30), inside the 120 x 60 button, so both count as clicks,
        // though a Leave event came before the first.
        QCOMPARE(clicked.count(), 2);
    }

    void drawsItsTextInTheSheetsColour()
    {
        QTemporaryDir dir;
        PushButton button;
        button.setObjectName("startButton");
        const QString red = writePicture(dir, "red", QColor(255, 0, 0));
        button.setStyleSheet(sheetFor(red, red, red));
        button.resize(160, 60);
        const auto countTextPixels = [&button] {
            const QImage image = button.grab().toImage();
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += image.pixelColor(x, y) == QColor(0, 0, 255);
            return n;
        };
        // With no caption there is no blue pixel, so the ones found after setText() belong to the
        // text.
        QCOMPARE(countTextPixels(), 0);
        button.setText("START");
        // A low threshold instead of an exact number, because the glyphs depend on the font, and
        // smoothed edge pixels mix with the red and are not counted.
        QVERIFY(countTextPixels() > 20);
    }
};

QTEST_MAIN(TestPushButton)
#include "tst_pushbutton.moc"

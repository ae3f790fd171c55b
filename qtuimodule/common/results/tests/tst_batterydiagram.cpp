// The battery diagram: its picture follows the drawing area and the screen's pixel ratio, and
// axes, grid, curves and legend land on the pixels that the chart's geometry gives.
#include "batterydiagram.h"

#include "builtinresources.h"
#include "dictionary.h"

#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using Series = std::vector<std::string>;
using Shares = std::vector<double>;
// The data tables hand these vectors to QFETCH through QVariant, which needs both types declared
// as metatypes.
Q_DECLARE_METATYPE(Series)
Q_DECLARE_METATYPE(Shares)

namespace {

// The tests look for the battery curve in green and the performance curve in blue. The two differ
// by 179 in the blue channel, so with a tolerance of 60 no pixel can count as both.
const QColor kGreen("#527134");
const QColor kBlue("#54abe7");

// Rounds halves upwards, so 2.5 gives 3 and -0.5 gives 0, unlike std::round, which goes away from
// zero.
int nearestD(double x)
{
    return int(std::floor(x + 0.5));
}

// Stays in single precision: near a half, a float product can round to another pixel than the same
// product in double.
int nearestF(float x)
{
    return int(std::floor(x + 0.5f));
}

// The chart's geometry for a picture of w x h device pixels.
struct Plot
{
    // A picture of 640 x 436 gives m = 16, k = 32, left = 48, right = 591, top = 16, bottom = 419,
    // width = 544 and height = 404. The margin m comes from the width and is used above and below
    // the plot too.
    explicit Plot(const QImage& image) : w(image.width()), h(image.height())
    {
        m = nearestD(w * 0.025);
        k = nearestD(w * 0.05);
        left = m + k;
        right = w - m - k - 1;
        top = m;
        bottom = h - m - 1;
        width = right - left + 1;
        height = bottom - top + 1;
    }
    // The points spread over width, not width - 1, so point n - 1 lands at left + width, one pixel
    // past the right axis. n must be at least 2, since n - 1 is the divisor.
    int x(size_t i, size_t n) const { return left + nearestF(float(i) * width / float(n - 1)); }
    // Share 1 lands on top and share 0 on top + height, one pixel below bottom. With top 16 and
    // height 404, a share of 0.5 gives row 218.
    int y(double share) const { return top + nearestD((1.0 - share) * height); }
    int gridX(int j) const { return left + nearestF(float(j * width) / 10.0f); }
    // For h = 436 this is 419 - 22 - 4 = 393.
    int legendTop() const { return bottom - nearestD(h * 0.05) - nearestD(h * 0.01); }

    // right and bottom are the last pixels inside the plot, so width and height count both ends.
    int w, h, m, k, left, right, top, bottom, width, height;
};

// Each colour channel must differ by less than the tolerance; alpha is ignored. The default is
// wide enough for somewhat blended edge pixels, while the legend keys are checked with 8.
bool near(const QColor& a, const QColor& b, int tolerance = 60)
{
    return std::abs(a.red() - b.red()) < tolerance && std::abs(a.green() - b.green()) < tolerance
           && std::abs(a.blue() - b.blue()) < tolerance;
}

// Whether a pixel of the colour lies within one pixel of the point.
bool inkNear(const QImage& image, const QPoint& p, const QColor& colour)
{
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint q = p + QPoint(dx, dy);
            // A probed point may lie at the picture's border, so the bounds are tested before the
            // pixel is read.
            if (image.rect().contains(q) && near(image.pixelColor(q), colour))
                return true;
        }
    }
    return false;
}

// The area is clipped to the picture first, so callers may pass rectangles that reach past it. One
// that lies wholly outside counts 0.
int inkCount(const QImage& image, const QRect& area, const QColor& colour)
{
    int count = 0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += near(image.pixelColor(x, y), colour) ? 1 : 0;
    }
    return count;
}

// Accepts a nearly black pixel in the neighbourhood, or a medium grey at the very point, so thin
// or lighter lines count when they are hit exactly.
bool dark(const QImage& image, const QPoint& p)
{
    return inkNear(image, p, Qt::black) || qGray(image.pixel(p)) < 150;
}

// The width of the ink of a text drawn whole in the font.
int inkWidth(const QString& text, const QFont& font)
{
    QImage image(1000, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.drawText(20, 100, text);
    // The painter has to finish before the pixels are read back.
    painter.end();
    int left = INT_MAX, right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right - left + 1;
}

// The argument goes into the XML unescaped, so it must not contain markup characters.
QString dictionaryXml(const QString& battery)
{
    return QString("<resources><string name=\"Battery\">%1</string>"
                   "<string name=\"BatteryPageTitle\">Akku-Diagramm</string>"
                   "<string name=\"Close\">Schließen</string></resources>")
        .arg(battery);
}

} // namespace

class TestBatteryDiagram : public QObject
{
    Q_OBJECT

    BatteryDiagram* diagram = nullptr;

    // The image is measured in device pixels, as Plot expects, and RGB32 gives the pixel checks
    // one format without alpha.
    QImage picture()
    {
        const QPixmap pixmap = diagram->findChild<QLabel*>("diagramLabel")->pixmap(Qt::ReturnByValue);
        return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    }

private slots:
    void initTestCase()
    {
        // The dictionary file lies in the built-in resources, so they must be registered before it
        // is opened.
        QtUI::registerBuiltinResources();
        QFile file(":/strings_en.xml");
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QtUI::Dictionary::instance()->load("en", QString::fromUtf8(file.readAll()));
        QtUI::Dictionary::instance()->load("de", dictionaryXml("Akku"));
        QtUI::Dictionary::instance()->setLanguage("en_GB");

        if (qEnvironmentVariable("LC_ALL").startsWith("de_DE")) {
            // The run must really read numbers with a comma here, in Qt and in the C library.
            QCOMPARE(QLocale::system().decimalPoint(), QChar(','));
            // With a comma as the decimal sign strtod stops at the point, so "0.5" reads as 0.
            QCOMPARE(std::strtod("0.5", nullptr), 0.0);
            QLocale::setDefault(QLocale::system());
        }
    }

    // Each test gets a new diagram of a known size. The language is set back because some tests
    // switch to German, and the wait lets the window be laid out before its picture is read.
    void init()
    {
        QtUI::Dictionary::instance()->setLanguage("en_GB");
        diagram = new BatteryDiagram;
        diagram->resize(640, 480);
        diagram->show();
        QVERIFY(QTest::qWaitForWindowExposed(diagram));
    }

    void cleanup() { delete diagram; }

    void pictureFollowsTheDrawingArea()
    {
        QLabel* area = diagram->findChild<QLabel*>("diagramLabel");
        const qreal ratio = diagram->devicePixelRatioF();
        for (const QSize size : {QSize(640, 480), QSize(900, 300), QSize(320, 600)}) {
            diagram->resize(size);
            // Delivers the pending layout and resize events, so that the label has its new size
            // when it is measured.
            QCoreApplication::processEvents();
            // The drawing area follows the widget, also when it gets smaller than its picture.
            QCOMPARE(area->width(), size.width());
            // The drawing area is 44 lower than the widget: 436 of 480, 256 of 300 and 556 of 600.
            QCOMPARE(area->height(), size.height() - 44);
            const QPixmap pixmap = area->pixmap(Qt::ReturnByValue);
            QVERIFY(!pixmap.isNull());
            QCOMPARE(pixmap.devicePixelRatio(), ratio);
            // At a ratio of 1.5 an area of 640 x 436 needs 960 x 654 device pixels; a fraction of
            // a pixel is cut off, not rounded.
            QCOMPARE(pixmap.size(), QSize(int(area->width() * ratio), int(area->height() * ratio)));
        }
    }

    void emptySeriesDrawFrameGridAndLegend()
    {
        const QImage image = picture();
        const Plot plot(image);
        const int middle = (plot.top + plot.bottom) / 2;
        QVERIFY(dark(image, {plot.left, middle}));
        QVERIFY(dark(image, {plot.right, middle}));
        QVERIFY(dark(image, {(plot.left + plot.right) / 2, plot.bottom}));
        for (int j = 1; j <= 9; ++j)
            QVERIFY2(dark(image, {plot.gridX(j), plot.top + 5}), qPrintable(QString("grid line %1").arg(j)));
        // Three pixels beside the first grid line must be light, or the checks above would also
        // pass on a dark background.
        QVERIFY(!dark(image, {plot.gridX(1) + 3, plot.top + 5}));
        // Ticks stand out on both sides of each axis, the last one on the bottom axis.
        const int tick = nearestF(float(plot.width) / 10.0f * 0.05f);
        // With a width of 544 the tick is 54.4 * 0.05 = 2.72, rounded to 3. The probe then sits at
        // left - 2, whose neighbourhood ends beside the axis column, so the axis itself cannot
        // pass for a tick.
        QVERIFY(tick >= 2);
        for (int q = 0; q <= 4; ++q) {
            // For q = 4 the sum is top + height, one row below the plot, so it is held to the
            // bottom axis.
            const int y = std::min(plot.bottom, plot.top + nearestF(float(q * plot.height) * 0.25f));
            QVERIFY(dark(image, {plot.left - tick + 1, y}));
            QVERIFY(dark(image, {plot.right + tick - 1, y}));
        }
        // Labels beside the plot: "100%" and the right scale's "0.0" at the top, "0 min" and
        // "28 min" at the bottom.
        for (const QRect& label : {QRect(plot.m, plot.top, plot.k, 20), QRect(plot.right + 2, plot.top, plot.k - 2, 20),
                                   QRect(plot.m, plot.bottom - 20, plot.k, 20),
                                   QRect(plot.right + 2, plot.bottom - 20, plot.k - 2, 20)})
            QVERIFY(inkCount(image, label, Qt::black) > 5);

        // No curve, but the legend's two keys.
        const QRect plotArea(plot.left + 2, plot.top, plot.width - 4, plot.legendTop() - plot.top - 2);
        // The area ends above the legend, whose keys carry the same two colours.
        QCOMPARE(inkCount(image, plotArea, kGreen), 0);
        QCOMPARE(inkCount(image, plotArea, kBlue), 0);
        // For h = 436, b is 4, c is 22 and s is 14, so keyY is 393 + 4 + 7 = 404 and the battery
        // key is probed at column 70.
        const int b = nearestD(plot.h * 0.01);
        const int c = nearestD(plot.h * 0.05);
        const int s = c - 2 * b;
        const int keyY = plot.legendTop() + b + s / 2;
        QVERIFY(near(image.pixelColor(plot.left + 2 * b + s, keyY), kGreen, 8));
        // At ratio 1 this is 14 * 11 + 4 = 158, the least width of the box. The last check probes
        // one pixel inside that width, which is white also when the box is wider.
        const int w2 = nearestD(14 * diagram->devicePixelRatioF()) * QString("Performance").size() + b;
        QVERIFY(near(image.pixelColor(plot.right - 2 * b - s, keyY), kBlue, 8));
        QVERIFY(near(image.pixelColor(plot.right - b - w2 + 1, keyY), Qt::white, 8));
    }

    void legendBoxesHoldTheirTexts()
    {
        // A battery line through the top of the legend boxes shows where they are: the white
        // boxes cover it. Each box is as wide as its number of characters asks, and wider where
        // its text would not fit beside its key.
        diagram->resize(1280, 800);
        QCoreApplication::processEvents();
        const qreal ratio = diagram->devicePixelRatioF();
        QFont font = QApplication::font();
        font.setPixelSize(nearestD(14 * ratio));
        for (const char* language : {"en_GB", "de_DE"}) {
            QtUI::Dictionary::instance()->setLanguage(language);
            const Plot empty(picture());
            const int b = nearestD(empty.h * 0.01);
            const int c = nearestD(empty.h * 0.05);
            const int s = c - 2 * b;
            const int lineY = empty.legendTop() + 2;
            // Inverts Plot::y so that the line runs through row lineY. For a picture of 1280 x 756
            // that row is 679 and the share 1 - 647 / 692, about 0.065. Seventeen digits bring the
            // double back unchanged from its text.
            const std::string level = QString::number(1.0 - double(lineY - empty.top) / empty.height, 'g', 17).toStdString();
            diagram->setData({}, {level, level});
            const QImage image = picture();
            const Plot plot(image);
            QVERIFY(inkNear(image, {plot.left + 3, lineY}, kGreen));

            // The white runs of the line's upper row between the axes are the two boxes.
            QVector<QPair<int, int>> boxes;
            for (int x = plot.left + 2; x < plot.right - 1; ++x) {
                // A covered pixel next to the last run extends it, and otherwise it opens a new
                // one, so each pair ends up with the first and last column of a box.
                const bool covered = !near(image.pixelColor(x, lineY - 1), kGreen);
                if (covered && (boxes.isEmpty() || boxes.last().second != x - 1))
                    boxes.append({x, x});
                else if (covered)
                    boxes.last().second = x;
            }
            QCOMPARE(boxes.size(), 2);
            QCOMPARE(boxes[0].first, plot.left + b);
            QCOMPARE(boxes[1].second, plot.right - b - 1);

            const QString texts[2] = {QtUI::translate("Battery"), QtUI::translate("Performance")};
            // The two boxes mirror each other: the battery text follows its key, the performance
            // text stands before its key, so the columns searched for ink differ.
            for (int i = 0; i < 2; ++i) {
                const int width = boxes[i].second - boxes[i].first + 1;
                QVERIFY2(width >= nearestD(14 * ratio) * texts[i].size() + b, qPrintable(texts[i]));
                // The text stands whole between the key and the box's edge.
                const int textLeft = i == 0 ? boxes[i].first + b + 2 * s : boxes[i].first;
                const int textRight = i == 0 ? boxes[i].second : boxes[i].second - b - 2 * s - 1;
                int inkLeft = INT_MAX, inkRight = -1;
                for (int y = plot.legendTop(); y < plot.legendTop() + c; ++y) {
                    for (int x = textLeft; x <= textRight; ++x) {
                        if (qGray(image.pixel(x, y)) < 128) {
                            inkLeft = std::min(inkLeft, x);
                            inkRight = std::max(inkRight, x);
                        }
                    }
                }
                // A clipped text would leave narrower ink than the same text drawn freely; one
                // pixel is allowed for positioning.
                QVERIFY2(std::abs(inkRight - inkLeft + 1 - inkWidth(texts[i], font)) <= 1, qPrintable(texts[i]));
                QVERIFY(inkLeft > textLeft && inkRight < textRight);
            }
        }
    }

    // The shares are the expected heights: performance divided by the largest value that counts,
    // battery taken as it is. In the first row 80.5 of 100 gives 0.805.
    void curvesLandOnTheirPoints_data()
    {
        QTest::addColumn<Series>("performance");
        QTest::addColumn<Series>("battery");
        QTest::addColumn<Shares>("performanceShares");
        QTest::addColumn<Shares>("batteryShares");
        QTest::newRow("a run") << Series{"100", "80.5", "40", "20"} << Series{"0.9", "0.75", "0.5", "0.25"}
                               << Shares{1, 0.805, 0.4, 0.2} << Shares{0.9, 0.75, 0.5, 0.25};
        QTest::newRow("an empty battery lies below the bottom axis")
            << Series{"10", "10"} << Series{"0", "0"} << Shares{1, 1} << Shares{0, 0};
        // The battery series has two values, so the third performance value is left out and the
        // maximum is 2, not 1000.
        QTest::newRow("extra performance values neither scale nor draw")
            << Series{"2", "1", "1000"} << Series{"0.2", "0.2"} << Shares{1, 0.5}
            << Shares{0.2, 0.2};
        // The battery series sets the spacing: with five points the second performance value lies
        // a quarter of the way along.
        QTest::newRow("a shorter performance series draws what it has")
            << Series{"50", "25"} << Series{"0.9", "0.8", "0.7", "0.6", "0.5"} << Shares{1, 0.5}
            << Shares{0.9, 0.8, 0.7, 0.6, 0.5};
        QTest::newRow("a zero maximum lays the line on the zero level")
            << Series{"0", "0", "0"} << Series{"0.6", "0.6", "0.6"} << Shares{0, 0, 0}
            << Shares{0.6, 0.6, 0.6};
        QTest::newRow("negative performance only") << Series{"-5", "-1"} << Series{"0.3", "0.3"}
                                                   << Shares{0, 0} << Shares{0.3, 0.3};
        // Words and "inf" count as 0 and do not affect the maximum, so 12 gives 1 and 6 gives 0.5.
        QTest::newRow("no number counts as 0") << Series{"fast", "12", "6"} << Series{"0.4", "full", "inf"}
                                               << Shares{0, 1, 0.5} << Shares{0.4, 0, 0};
        QTest::newRow("point decimals under any locale")
            << Series{"1.5", "3.0", " 0.75 "} << Series{"0.25", "0.5", "1.0"} << Shares{0.5, 1, 0.25}
            << Shares{0.25, 0.5, 1};
    }

    void curvesLandOnTheirPoints()
    {
        QFETCH(Series, performance);
        QFETCH(Series, battery);
        QFETCH(Shares, performanceShares);
        QFETCH(Shares, batteryShares);
        diagram->setData(performance, battery);
        const QImage image = picture();
        const Plot plot(image);
        // Both curves take their horizontal spacing from the number of battery values.
        const size_t n = battery.size();
        for (size_t i = 0; i < n; ++i) {
            const QPoint green(plot.x(i, n), plot.y(batteryShares[i]));
            QVERIFY2(inkNear(image, green, kGreen), qPrintable(QString("battery point %1").arg(i)));
        }
        for (size_t i = 0; i < performanceShares.size(); ++i) {
            const QPoint blue(plot.x(i, n), plot.y(performanceShares[i]));
            QVERIFY2(inkNear(image, blue, kBlue), qPrintable(QString("performance point %1").arg(i)));
        }
        // The last point stands one pixel right of the right axis.
        QCOMPARE(plot.x(n - 1, n), plot.left + plot.width);
        // Nothing blue beyond the last performance point (the legend key aside).
        const int lastBlue = plot.x(performanceShares.size() - 1, n);
        const QRect beyond(lastBlue + 3, 0, image.width(), plot.legendTop() - 2);
        QCOMPARE(inkCount(image, beyond, kBlue), 0);
    }

    void rightScaleShowsTheMaximumAndItsHalf()
    {
        // Cut the top label area out of two charts whose maxima differ: only the label changes.
        diagram->setData({"10", "5"}, {"0.1", "0.1"});
        const QImage ten = picture();
        diagram->setData({"10", "5"}, {"0.1", "0.1"});
        // The same data must give the same picture, or the difference found below would prove
        // nothing about the maximum.
        QCOMPARE(picture(), ten);
        diagram->setData({"12.25", "5"}, {"0.1", "0.1"});
        const QImage other = picture();
        const Plot plot(ten);
        const QRect topLabel(plot.right + 2, plot.top, plot.k - 2, 18);
        const QRect leftLabel(plot.m, plot.top, plot.k - 3, 18);
        QVERIFY(ten.copy(topLabel) != other.copy(topLabel));
        QCOMPARE(ten.copy(leftLabel), other.copy(leftLabel));
    }

    void onePointStandsAtTheStart()
    {
        // With one value Plot::x would divide by zero, so the expected column is plot.left. The
        // performance value is its own maximum and stands at share 1.
        diagram->setData({"7"}, {"0.5"});
        const QImage image = picture();
        const Plot plot(image);
        QVERIFY(inkNear(image, {plot.left, plot.y(0.5)}, kGreen));
        QVERIFY(inkNear(image, {plot.left, plot.y(1.0)}, kBlue));
        QCOMPARE(inkCount(image, QRect(plot.left + 4, plot.top, plot.width, plot.legendTop() - plot.top - 2), kGreen), 0);
    }

    void aSecondRunReplacesTheCurves()
    {
        diagram->setData({"1", "1"}, {"1", "1"});
        diagram->setData({"1", "1"}, {"0.5", "0.5"});
        const QImage image = picture();
        const Plot plot(image);
        // Three pixels to the right keep the probe off the grid line in the middle.
        const int x = (plot.left + plot.right) / 2 + 3;
        QVERIFY(inkNear(image, {x, plot.y(0.5)}, kGreen));
        QVERIFY(!inkNear(image, {x, plot.y(1.0) + 2}, kGreen));
    }

    void barTextsAndClose()
    {
        QCOMPARE(diagram->objectName(), QString("BatteryDiagram"));
        QCOMPARE(diagram->findChild<QLabel*>("diagramTitleLabel")->text(), QString("Battery diagram"));
        QCOMPARE(diagram->findChild<QPushButton*>("diagramCloseButton")->text(), QString("Close"));
        QCOMPARE(diagram->findChild<QPushButton*>("diagramHiddenButton")->width(), 70);
        QtUI::Dictionary::instance()->setLanguage("de_DE");
        diagram->localize();
        QCOMPARE(diagram->findChild<QLabel*>("diagramTitleLabel")->text(), QString("Akku-Diagramm"));
        QCOMPARE(diagram->findChild<QPushButton*>("diagramCloseButton")->text(), QString("Schließen"));

        QSignalSpy closed(diagram, &BatteryDiagram::diagramCloseClicked);
        QTest::mouseClick(diagram->findChild<QPushButton*>("diagramCloseButton"), Qt::LeftButton);
        QCOMPARE(closed.count(), 1);
        // The hidden button emits no close signal, so the count stays at 1.
        QTest::mouseClick(diagram->findChild<QPushButton*>("diagramHiddenButton"), Qt::LeftButton);
        QCOMPARE(closed.count(), 1);
    }
};

QTEST_MAIN(TestBatteryDiagram)
#include "tst_batterydiagram.moc"

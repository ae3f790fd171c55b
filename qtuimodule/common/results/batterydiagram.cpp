/*
 * Turns two series of number texts into a chart picture and shows it in a label. setData keeps the
 * texts, reads them once into numbers and asks for a draw; a resize asks for the same draw from
 * the stored numbers. The draw computes in device pixels on a fresh white picture, back to front:
 * scale texts, axes and grid, curves, then the legend over them. The picture is given the screen's
 * pixel ratio only at the end, so until then one drawing unit is one device pixel.
 */
#include "batterydiagram.h"

#include "ui_batterydiagram.h"

#include "dictionary.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace {

// Rounded to the nearest integer, halves going up.
int nearest(double x)
{
    return static_cast<int>(std::floor(x + 0.5));
}

// Keeps float arguments in float arithmetic; without this overload they would be promoted to
// double, and a value just below a half could round differently, as 0.49999997f + 0.5f becomes 1
// in float.
int nearest(float x)
{
    return static_cast<int>(std::floor(x + 0.5f));
}

// A curve point stays unclipped, but an absurd value must not overflow the pixel type.
int pixel(double x)
{
    return nearest(std::max(-1.0e6, std::min(1.0e6, x)));
}

// Always with ".", whatever the locale; anything that is no finite number counts as 0.
std::vector<double> readSeries(const std::vector<std::string>& series)
{
    // One number comes out for each text, in the same order, so an index means the same point in
    // the texts and in the numbers.
    std::vector<double> values;
    values.reserve(series.size());
    for (const std::string& text : series) {
        bool ok = false;
        const double value = QString::fromStdString(text).toDouble(&ok);
        values.push_back(ok && std::isfinite(value) ? value : 0.0);
    }
    return values;
}

} // namespace

BatteryDiagram::BatteryDiagram(QWidget* parent)
    : QWidget(parent), ui(new Ui::BatteryDiagram)
{
    ui->setupUi(this);
    connect(ui->diagramCloseButton, &QPushButton::clicked, this, &BatteryDiagram::diagramCloseClicked);
    localize();
}

BatteryDiagram::~BatteryDiagram()
{
    delete ui;
}

void BatteryDiagram::setData(const std::vector<std::string>& performance, const std::vector<std::string>& battery)
{
    performanceSeries = performance;
    batterySeries = battery;
    performanceValues = readSeries(performanceSeries);
    batteryValues = readSeries(batterySeries);
    redraw();
}

void BatteryDiagram::localize()
{
    ui->diagramTitleLabel->setText(QtUI::translate(QStringLiteral("BatteryPageTitle")));
    ui->diagramCloseButton->setText(QtUI::translate(QStringLiteral("Close")));
}

void BatteryDiagram::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    redraw();
}

void BatteryDiagram::redraw()
{
    // Every length below is in device pixels.
    const qreal r = devicePixelRatioF();
    // A label of 400 x 300 at a ratio of 2 gives a picture of 800 x 600; the examples below use
    // that size.
    const int w = static_cast<int>(ui->diagramLabel->width() * r);
    const int h = static_cast<int>(ui->diagramLabel->height() * r);
    if (w <= 0 || h <= 0)
        return;

    QPixmap picture(w, h);
    picture.fill(Qt::white);
    QPainter painter(&picture);

    // Margin and text column both follow the width: for 800 x 600, m is 20, k is 40, left 60,
    // right 739, top 20 and bottom 579.
    const int m = nearest(w * 0.025);
    const int k = nearest(w * 0.05);
    const int left = m + k;
    const int right = w - m - k - 1;
    const int top = m;
    const int bottom = h - m - 1;
    // Both end pixels count, hence the + 1: 739 - 60 + 1 = 680 wide and 579 - 20 + 1 = 560 high.
    const int plotWidth = right - left + 1;
    const int plotHeight = bottom - top + 1;

    // The battery series sets the points; a shorter performance series draws what it has.
    const size_t n = batteryValues.size();
    const size_t performanceCount = std::min(n, performanceValues.size());
    double pmax = 0.0;
    for (size_t i = 0; i < performanceCount; ++i)
        pmax = std::max(pmax, performanceValues[i]);

    QFont font = QApplication::font();
    font.setPixelSize(nearest(14 * r));
    painter.setFont(font);
    const QPen axisPen(Qt::black, nearest(r), Qt::SolidLine);
    const int curveWidth = nearest(2 * r);

    const QRect leftColumn(m, top, k, plotHeight);
    painter.drawText(leftColumn, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("100%"));
    painter.drawText(leftColumn, Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("50%"));
    painter.drawText(leftColumn, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("0 min"));
    const QRect rightColumn(right, top, k, plotHeight);
    painter.drawText(rightColumn, Qt::AlignHCenter | Qt::AlignTop, QString::number(pmax, 'f', 1));
    painter.drawText(rightColumn, Qt::AlignHCenter | Qt::AlignVCenter, QString::number(pmax * 0.5, 'f', 1));
    painter.drawText(rightColumn, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("28 min"));

    painter.setPen(axisPen);
    painter.drawLine(left, top, left, bottom);
    painter.drawLine(left, bottom, right, bottom);
    painter.drawLine(right, top, right, bottom);

    for (int j = 1; j <= 9; ++j) {
        const int x = left + nearest(static_cast<float>(j * plotWidth) / 10.0f);
        painter.drawLine(x, bottom, x, top);
    }
    const int tick = nearest(static_cast<float>(plotWidth) / 10.0f * 0.05f);
    for (int q = 0; q <= 4; ++q) {
        // q = 4 gives 20 + 560 = 580, one pixel below the bottom axis; the clamp puts it back on
        // 579.
        const int y = std::min(bottom, std::max(top, top + nearest(static_cast<float>(q * plotHeight) * 0.25f)));
        painter.drawLine(left - tick, y, left + tick, y);
        painter.drawLine(right - tick, y, right + tick, y);
    }

    // One point has no spacing: it stands at the start of the run.
    auto xAt = [&](size_t i) {
        // Of 29 points on 680 pixels, point 14 lies 14 * 680 / 28 = 340 to the right of left. The
        // test for n > 1 also keeps the divisor from being 0.
        return n > 1 ? left + nearest(static_cast<float>(i) * plotWidth / static_cast<float>(n - 1)) : left;
    };
    QPolygon performanceCurve;
    QPolygon batteryCurve;
    for (size_t i = 0; i < n; ++i) {
        const int x = xAt(i);
        if (i < performanceCount) {
            // Without a positive value the line lies on the zero level.
            const double share = pmax > 0.0 ? performanceValues[i] / pmax : 0.0;
            // The y axis runs downwards, so the share is taken from 1: three quarters of pmax lies
            // 0.25 * 560 = 140 below top.
            performanceCurve << QPoint(x, top + pixel((1.0 - share) * plotHeight));
        }
        batteryCurve << QPoint(x, top + pixel((1.0 - batteryValues[i]) * plotHeight));
    }
    // Axes and grid lie on whole pixels and stay sharp; only the curves are smoothed.
    painter.setRenderHint(QPainter::Antialiasing, true);
    auto drawCurve = [&](const QPolygon& curve, const QColor& colour) {
        painter.setPen(QPen(colour, curveWidth, Qt::SolidLine, Qt::RoundCap));
        if (curve.size() == 1)
            painter.drawPoint(curve.front());
        else if (curve.size() > 1)
            painter.drawPolyline(curve);
    };
    drawCurve(performanceCurve, QColor(QStringLiteral("#54abe7")));
    drawCurve(batteryCurve, QColor(QStringLiteral("#527134")));

    // Legend boxes, sized by the number of characters of their texts, but never narrower
    // than their text beside its key, so that no text is cut.
    const int b = nearest(h * 0.01);
    // For a height of 600, b is 6, c is 30 and s is 18, so the boxes start at 579 - 30 - 6 = 543.
    const int c = nearest(h * 0.05);
    const int s = c - 2 * b;
    const int ps = font.pixelSize();
    const int boxTop = bottom - c - b;
    const QString batteryText = QtUI::translate(QStringLiteral("Battery"));
    const QString performanceText = QtUI::translate(QStringLiteral("Performance"));
    const QFontMetrics metrics(font);
    auto boxWidth = [&](const QString& text) {
        return std::max(ps * text.size() + b, metrics.horizontalAdvance(text) + 2 * s + 3 * b);
    };
    // The text may be taller than its rectangle, as a 28 pixel font in 18 pixels; without
    // TextDontClip it would be cut.
    const int textFlags = Qt::AlignCenter | Qt::TextDontClip;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(axisPen);

    const int x1 = left + b;
    const int w1 = boxWidth(batteryText);
    painter.fillRect(QRect(x1, boxTop, w1, c), Qt::white);
    const QRect batteryKey(x1 + b, boxTop + b, 2 * s, s);
    painter.fillRect(batteryKey, QColor(QStringLiteral("#527134")));
    painter.drawText(QRect(batteryKey.right() + b, boxTop + b, w1 - 2 * s - 3 * b, s), textFlags, batteryText);

    const int w2 = boxWidth(performanceText);
    const int x2 = right - b - w2;
    painter.fillRect(QRect(x2, boxTop, w2, c), Qt::white);
    const QRect performanceLabel(x2 + b, boxTop + b, w2 - 2 * s - 3 * b, s);
    painter.drawText(performanceLabel, textFlags, performanceText);
    painter.fillRect(QRect(performanceLabel.right() + b, boxTop + b, 2 * s, s), QColor(QStringLiteral("#54abe7")));

    painter.end();
    // Makes the label show 800 device pixels as 400 logical ones. Set before the drawing, the
    // ratio would scale every coordinate again.
    picture.setDevicePixelRatio(r);
    ui->diagramLabel->setPixmap(picture);
}

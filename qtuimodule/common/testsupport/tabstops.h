#pragma once

#include <QApplication>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace testsupport {

// The widgets that the Tab key reaches in a shown, active window, in their order, going round
// the chain once from the widget that has the focus (or the first stop).
inline QList<QWidget*> tabStops(QWidget* window, int bound = 200)
{
    QList<QWidget*> stops;
    if (!QApplication::focusWidget())
        QTest::keyClick(window, Qt::Key_Tab);
    QWidget* first = QApplication::focusWidget();
    if (!first)
        return stops;
    stops << first;
    for (int i = 0; i < bound; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == first || stops.contains(now))
            break;
        stops << now;
    }
    return stops;
}

// The tab stops of a window that a user cannot see: hidden ones, and those drawn in one colour
// alone (a button whose text has its background's colour), each as its object name.
inline QStringList unseenTabStops(QWidget* window)
{
    QStringList unseen;
    for (QWidget* stop : tabStops(window)) {
        if (!stop->isVisible() || stop->width() <= 0 || stop->height() <= 0) {
            unseen << stop->objectName();
            continue;
        }
        const QImage picture = stop->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height() && colours.size() < 2; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            for (int x = 0; x < picture.width() && colours.size() < 2; ++x)
                colours.insert(line[x]);
        }
        if (colours.size() < 2)
            unseen << stop->objectName();
    }
    return unseen;
}

} // namespace testsupport

/*
 * Draws a ranking row by painting a background and a bar behind the labels of its form, and turns
 * a left press and release into a clicked signal. The setters keep the raw values and keys as well
 * as the shown texts, so localize() can rebuild the labels from them in another language. The
 * bar's share of the row is worked out when values change, and its pixel width at each paint, so
 * resizing needs no recalculation. The number of decimals and the device pixel ratio are shared by
 * all rows.
 */
#include "comparewidget.h"

#include "ui_comparewidget.h"
#include "elidedtext.h"

#include "scoretext.h"
#include "dictionary.h"
#include "logger.h"
#include "picturefile.h"
#include "resourcehandler.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QPixmapCache>

namespace {
// The pictures refused so far, by the key of their cache entry.
QSet<QString> s_refusedPictures;
}  // namespace

int CompareWidget::s_decimals = 1;
// Written by each constructor, so setPicture() of any row uses the ratio seen by the row built
// last.
double CompareWidget::s_devicePixelRatio = 0.0;

CompareWidget* CompareWidget::create(const QString& deviceName, const QString& manufacturer, double score,
                                     double maxScore, double fps, const QString& metric,
                                     const QString& picturePath, QWidget* parent)
{
    // The parent owns the row; with a null parent the caller must delete it.
    auto* row = new CompareWidget(parent);
    row->setDevice(deviceName, manufacturer, score, maxScore, fps, metric, picturePath);
    return row;
}

void CompareWidget::setDevice(const QString& deviceName, const QString& manufacturer, double score,
                              double maxScore, double frameRate, const QString& text, const QString& picturePath)
{
    // The fields are filled first because localize() reads them back to build the labels.
    // m_notRankedKey is left alone, so a reused row keeps its mark until setNotRankedKey() changes
    // it.
    m_score = score;
    fps = frameRate;
    m_maxScore = maxScore;
    displayName = deviceName;
    this->manufacturer = manufacturer;
    metric = text;
    setPicture(picturePath);
    localize();
}

CompareWidget::CompareWidget(QWidget* parent) : QWidget(parent), ui(new Ui::CompareWidget)
{
    ui->setupUi(this);
    s_devicePixelRatio = devicePixelRatioF();
    if (s_devicePixelRatio > 1.0)
        ui->openArrowLabel->setStyleSheet(
            QStringLiteral("QLabel { border-image: url(:/retina_arrow.png) 0 0 0 0 stretch stretch; }"));
    currentBarColor = property("barColor").toString();
}

CompareWidget::~CompareWidget()
{
    // Frees only the struct of pointers; the labels are child widgets, which QWidget deletes.
    delete ui;
}

void CompareWidget::setDecimals(int decimals)
{
    // Rows already shown keep their text until setResult() or localize() runs on them again.
    s_decimals = decimals;
}

int CompareWidget::decimals()
{
    return s_decimals;
}

void CompareWidget::setName(const QString& deviceName, const QString& maker)
{
    // localize() and setNotRankedKey() pass these same members by reference, so the assignments
    // may be to themselves, which QString allows.
    displayName = deviceName;
    manufacturer = maker;
    // Decided by a null maker, not an empty one: a maker of "" still makes a device row.
    const bool own = isOwnDevice();
    // Only this device's own name is a dictionary key; names from the database show as they are.
    QtUI::setElidedText(ui->deviceNameLabel, own ? QtUI::translate(displayName) : displayName);
    if (!own)
        QtUI::setElidedText(ui->manufacturerLabel, manufacturer);
    currentBarColor = property(own ? "yourBarColor" : "barColor").toString();
    if (own) {
        // The own row's second line says why its score is not ranked, when it is not.
        const bool noted = !m_notRankedKey.isEmpty();
        QtUI::setElidedText(ui->manufacturerLabel, noted ? QtUI::translate(m_notRankedKey) : QString());
        // Set on every call, before the early return below, because the note can come or go while
        // the row stays the own one.
        ui->manufacturerLabel->setVisible(noted);
        ui->deviceNameLabel->setAlignment(noted ? Qt::AlignLeft | Qt::AlignBottom : Qt::AlignVCenter);
    }
    // A row keeps its kind when it is named again; only a change of kind restyles it.
    if (own == ownLook)
        return;
    ownLook = own;
    // The own look may have hidden this label, so a row turning back into a device must show it
    // again.
    if (!own)
        ui->manufacturerLabel->setVisible(true);
    ui->openArrowLabel->setVisible(!own);
    if (own) {
        ui->horizontalLayout_4->setContentsMargins(6, 6, 32, 6);
        ui->deviceIconLabel->setStyleSheet(
            QStringLiteral("QLabel#deviceIconLabel{ background-color: transparent; }"));
    } else {
        ui->deviceNameLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        ui->horizontalLayout_4->setContentsMargins(6, 6, 6, 6);
        ui->deviceIconLabel->setStyleSheet(QString());
    }
}

void CompareWidget::setResult(double score, double frameRate)
{
    m_score = score;
    fps = frameRate;
    if (QtUI::isScore(score)) {
        scoreText = QtUI::numberText(score, s_decimals);
        ui->scoreLabel->setText(scoreText);
    } else {
        // Holds the key, not its translation, so updateMetricLabel() can recognise a missing score
        // in any language.
        scoreText = QStringLiteral("Results_NA");
        ui->scoreLabel->setText(QtUI::translate(scoreText));
    }
    const QString frames = QtUI::fpsText(fps);
    ui->fpsLabel->setText(frames);
    ui->fpsLabel->setVisible(!frames.isEmpty());
}

void CompareWidget::setMaxScore(double maxScore)
{
    m_maxScore = maxScore;
    updateRatio();
}

void CompareWidget::setMetric(const QString& text)
{
    metric = text;
    updateMetricLabel();
}

void CompareWidget::setNotRankedKey(const QString& key)
{
    m_notRankedKey = key;
    // The key decides both the bar and the own row's second line, so both are refreshed.
    updateRatio();
    setName(displayName, manufacturer);
}

void CompareWidget::setPicture(const QString& path)
{
    m_picturePath = path;
    QPixmap picture;
    const QFileInfo file(path);
    if (!path.isEmpty() && file.isFile()) {
        // Physical pixels: a label 40 wide at a ratio of 2.0 asks for 80.
        const QSize size(qRound(ui->deviceIconLabel->width() * s_devicePixelRatio),
                         qRound(ui->deviceIconLabel->height() * s_devicePixelRatio));
        // Many devices share a picture, and every search shows it again: it is scaled once.
        const QString key = QStringLiteral("CompareWidget:%1:%2:%3x%4:%5")
                                .arg(file.absoluteFilePath())
                                .arg(file.lastModified().toMSecsSinceEpoch())
                                .arg(size.width())
                                .arg(size.height())
                                .arg(s_devicePixelRatio);
        // The key holds the file's modification time, so a picture replaced on disk is tried again
        // even if its predecessor was refused.
        if (!QPixmapCache::find(key, &picture) && !s_refusedPictures.contains(key)) {
            // Decoded at the size shown, and only when what it declares is a picture's size.
            QString reason;
            const QImage image = QtUI::PictureFile::load(path, size, &reason);
            if (image.isNull()) {
                // Many rows share a picture: it is refused, and said so, once.
                s_refusedPictures.insert(key);
                QtUI::Logger::log(("[CompareWidget] Device picture not shown: "
                                   + QtUI::ResourceHandler::hideHomePath(path) + ": " + reason)
                                      .toStdString(),
                                  true);
            } else {
                picture = QPixmap::fromImage(image);
                // Set before caching, so that cached copies also draw at the label's logical size.
                picture.setDevicePixelRatio(s_devicePixelRatio);
                QPixmapCache::insert(key, picture);
            }
        }
    }
    // With an empty path, a missing file or a refused picture the pixmap is null, which clears the
    // picture of a reused row.
    ui->deviceIconLabel->setPixmap(picture);
}

void CompareWidget::localize()
{
    // Must come before updateMetricLabel(), which reads the scoreText set here.
    setResult(m_score, fps);
    updateRatio();
    setName(displayName, manufacturer);
    updateMetricLabel();
}

QString CompareWidget::fullName() const
{
    if (displayName.isEmpty())
        return manufacturer;
    return manufacturer + QLatin1Char(' ') + displayName;
}

int CompareWidget::barWidth() const
{
    // A score of 45 against a best of 60 gives a ratio of 0.75, so a row 400 wide gets a bar of
    // 300.
    return qRound(width() * m_ratio);
}

void CompareWidget::updateRatio()
{
    // Without a score or a best score there is no bar, nor for a score outside the ranking; the
    // bar never runs past the row.
    if (m_notRankedKey.isEmpty() && QtUI::isScore(m_score) && QtUI::isScore(m_maxScore))
        m_ratio = qBound(0.0, m_score / m_maxScore, 1.0);
    else
        m_ratio = 0.0;
}

void CompareWidget::updateMetricLabel()
{
    const bool shown = scoreText != QLatin1String("Results_NA");
    QtUI::setElidedText(ui->metricLabel, metric);
    ui->metricLabel->setVisible(shown);
}

void CompareWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed = true;
}

void CompareWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed)
        return;
    // Cleared before the signal, so no member is touched after the slots have run.
    pressed = false;
    emit clicked();
}

void CompareWidget::leaveEvent(QEvent* event)
{
    // A release that arrives later without a new press then emits nothing.
    pressed = false;
    QWidget::leaveEvent(event);
}

void CompareWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(property("barBackgroundColor").toString()));
    // Painted over the background from the left edge; at a ratio of 0 the rectangle is empty and
    // only the background shows.
    painter.fillRect(QRect(0, 0, barWidth(), height()), QColor(currentBarColor));
}

/*
 * Shows what is being loaded: a picture found by test id, translated texts and a progress bar. The
 * setters keep their keys and update the labels, while the picture is painted by an event filter
 * on the content widget, so setTestId just stores it and asks for a repaint. Description and
 * status share one label and are put together again when either changes.
 */
#include "loadingscreen.h"

#include "ui_loadingscreen.h"

#include "dictionary.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

QMap<QString, QString> LoadingScreen::pictureMap;

namespace {

void fillPictureMap(QMap<QString, QString>& map)
{
    // Variants of one workload share a picture.
    static const char* const rows[][2] = {
        {"cl_facedetect", "cl_facedetect_loading.png"},
        {"cl_fluid_4k", "cl_fluid_loading.png"},
        {"cl_fluid_32k", "cl_fluid_loading.png"},
        {"cl_fluid_64k", "cl_fluid_loading.png"},
        {"cl_fft", "cl_fft_loading.png"},
        {"cl_fractal_juliaset", "cl_fractal_juliaset_loading.png"},
        {"cl_raytrace_ambocc", "cl_raytrace_ambocc_loading.png"},
        {"cl_raytrace_raycast", "cl_raytrace_raycast_loading.png"},
        {"cl_raytrace_scene", "cl_raytrace_scene_loading.png"},
        {"cl_tvl1", "cl_tvl1_loading.png"},
        {"cl_opticalflow_tvl1", "cl_tvl1_loading.png"},
        {"cl_gauss_buff", "cl_gauss_loading.png"},
        {"cl_gauss_img", "cl_gauss_loading.png"},
        {"cl_histogram_buff", "cl_histogram_loading.png"},
        {"cl_histogram_img", "cl_histogram_loading.png"},
        {"cl_video_proc", "cl_video_proc_loading.png"},
        {"cl_bitcoin", "cl_bitcoin_loading.png"},
    };
    for (const auto& row : rows)
        map.insert(QString::fromLatin1(row[0]), QString::fromLatin1(row[1]));
}

} // namespace

LoadingScreen::LoadingScreen(QWidget* parent)
    : QWidget(parent), ui(new Ui::LoadingScreen)
{
    ui->setupUi(this);
    // Dictionary texts may come from synchronised files: shown as they are, never as markup.
    ui->testNameLabel->setTextFormat(Qt::PlainText);
    ui->descriptionLabel->setTextFormat(Qt::PlainText);
    if (pictureMap.isEmpty())
        fillPictureMap(pictureMap);
    // Routes the content widget's paint events to eventFilter, which draws the background without
    // a widget class of its own.
    ui->contentWidget->installEventFilter(this);
}

LoadingScreen::~LoadingScreen()
{
    delete ui;
}

void LoadingScreen::setTestId(const QString& id)
{
    testId = id;
    // The picture name comes from the table, never from the id itself.
    pictureName = pictureMap[id];
    // An id without a picture gives a null pixmap, which replaces the previous test's picture and
    // leaves the background white.
    picture = pictureName.isEmpty() ? QPixmap() : QPixmap(QStringLiteral(":/") + pictureName);
    ui->contentWidget->update();
}

QRect LoadingScreen::pictureRect() const
{
    const QSize room = ui->contentWidget->size();
    if (picture.isNull() || room.isEmpty())
        return QRect();
    // The picture fills the screen at its own proportions; what a screen of other proportions
    // has no room for is cut evenly from both sides.
    const QSize size = picture.size().scaled(room, Qt::KeepAspectRatioByExpanding);
    // A 1000 x 500 picture in a 1280 x 768 room is scaled by 1.536 to 1536 x 768. The left edge is
    // then (1280 - 1536) / 2 = -128 and the top 0, so 128 pixels are lost on either side.
    return QRect(QPoint((room.width() - size.width()) / 2, (room.height() - size.height()) / 2), size);
}

bool LoadingScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->contentWidget && event->type() == QEvent::Paint) {
        QPainter painter(ui->contentWidget);
        painter.fillRect(ui->contentWidget->rect(), Qt::white);
        if (!picture.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(pictureRect(), picture);
        }
        // Returning true ends the event here; otherwise the widget's own painting would follow
        // over the picture.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void LoadingScreen::setTestName(const QString& key)
{
    testNameKey = key;
    ui->testNameLabel->setText(QtUI::translate(key));
}

void LoadingScreen::setDescription(const QString& key, const QStringList& arguments)
{
    descriptionKey = key;
    descriptionArgs = arguments;
    showDescription();
}

void LoadingScreen::setStatus(const QString& key, bool loading)
{
    status = key;
    ui->loadingTextLabel->setVisible(loading);
    showDescription();
}

void LoadingScreen::showDescription()
{
    QString text = QtUI::translate(descriptionKey, descriptionArgs);
    // The line break is added just when there is a description above, so a status alone does not
    // start with an empty line.
    if (!status.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + QtUI::translate(status);
    ui->descriptionLabel->setText(text);
}

void LoadingScreen::setProgress(float progress)
{
    // QProgressBar runs busy when its minimum and maximum are both 0. The next real fraction
    // restores 100 first, as multiplying by a maximum of 0 would give 0 for every fraction.
    if (progress == -1.0f) {
        ui->progressBar->setMaximum(0);
        return;
    }
    if (ui->progressBar->maximum() == 0)
        ui->progressBar->setMaximum(100);
    // Adding 0.5 before floor rounds to the nearest step: 0.456 becomes 46.1 and then 46.
    ui->progressBar->setValue(static_cast<int>(std::floor(progress * ui->progressBar->maximum() + 0.5f)));
}

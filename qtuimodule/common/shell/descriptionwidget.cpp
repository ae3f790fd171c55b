#include "descriptionwidget.h"

#include "scrollablepanel.h"

#include "ui_descriptionwidget.h"

#include <QEvent>
#include "elidedtext.h"

#include "dictionary.h"

namespace {

void fillPictureTable(QMap<QString, QString>& table)
{
    // Variants of one workload share a picture.
    static const char* const rows[][2] = {
        {"cl_facedetect", "cl_facedetect_shot.png"},
        {"cl_fluid_4k", "cl_fluid_shot.png"},
        {"cl_fluid_32k", "cl_fluid_shot.png"},
        {"cl_fluid_64k", "cl_fluid_shot.png"},
        {"cl_fft", "cl_fft_shot.png"},
        {"cl_fractal_juliaset", "cl_fractal_juliaset_shot.png"},
        {"cl_raytrace_ambocc", "cl_raytrace_ambocc_shot.png"},
        {"cl_raytrace_raycast", "cl_raytrace_raycast_shot.png"},
        {"cl_raytrace_scene", "cl_raytrace_scene_shot.png"},
        {"cl_tvl1", "cl_tvl1_shot.png"},
        {"cl_opticalflow_tvl1", "cl_tvl1_shot.png"},
        {"cl_gauss_buff", "cl_gauss_shot.png"},
        {"cl_gauss_img", "cl_gauss_shot.png"},
        {"cl_histogram_buff", "cl_histogram_shot.png"},
        {"cl_histogram_img", "cl_histogram_shot.png"},
        {"cl_video_proc", "cl_video_proc_shot.png"},
        {"cl_bitcoin", "cl_bitcoin_shot.png"},
    };
    for (const auto& row : rows)
        table.insert(QString::fromLatin1(row[0]), QString::fromLatin1(row[1]));
}

} // namespace

QMap<QString, QString>& DescriptionWidget::pictureTable()
{
    static QMap<QString, QString> table;
    return table;
}

DescriptionWidget::DescriptionWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui::DescriptionWidget)
{
    ui->setupUi(this);
    // Dictionary texts may come from synchronised files: shown as they are, never as markup.
    ui->descriptionTitleLabel->setTextFormat(Qt::PlainText);
    ui->descriptionLabel->setTextFormat(Qt::PlainText);
    connect(ui->descriptionCloseButton, &QPushButton::clicked, this,
            &DescriptionWidget::closeClicked);
    // The screenshot takes the width it is given up to its own and keeps its proportions, so
    // that a narrow window shows it smaller rather than cut.
    pictureSize = ui->testPictureLabel->maximumSize();
    ui->testPictureLabel->setMinimumWidth(pictureSize.width() * 2 / 3);
    ui->testPictureLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ui->testPictureLabel->installEventFilter(this);
    if (pictureTable().isEmpty())
        fillPictureTable(pictureTable());
    localize();
}

DescriptionWidget::~DescriptionWidget()
{
    delete ui;
}

void DescriptionWidget::setTitle(const QString& key)
{
    titleKey = key;
    QtUI::setElidedText(ui->descriptionTitleLabel, QtUI::translate(key, QStringList()));
}

void DescriptionWidget::setDescription(const QString& key, const QStringList& arguments)
{
    descriptionKey = key;
    descriptionArguments = arguments;
    QtUI::setElidedText(ui->descriptionLabel, QtUI::translate(key, arguments));
}

void DescriptionWidget::setPicture(const std::string& testId)
{
    if (testId.empty())
        return;
    // An unknown id gets a row with no picture, so the label shows none.
    const QString picture = pictureTable()[QString::fromStdString(testId)];
    ui->testPictureLabel->setStyleSheet(
        QString("QLabel#testPictureLabel { border-image: url(:/%1) 0 0 0 0 stretch stretch; }")
            .arg(picture));
}

bool DescriptionWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->testPictureLabel && event->type() == QEvent::Resize) {
        const int height = qRound(ui->testPictureLabel->width() * qreal(pictureSize.height()) / pictureSize.width());
        if (ui->testPictureLabel->height() != height)
            ui->testPictureLabel->setFixedHeight(height);
    }
    return QWidget::eventFilter(watched, event);
}

QSize DescriptionWidget::minimumSizeHint() const
{
    const QSize own = QWidget::minimumSizeHint();
    return QSize(qMax(own.width(), QtUI::contentMinimumWidth(ui->descriptionScrollArea)), own.height());
}

void DescriptionWidget::localize()
{
    // Title and description are set anew by the owner whenever they change.
    ui->descriptionCloseButton->setText(QtUI::translate("Close", QStringList()));
}

void DescriptionWidget::resizeEvent(QResizeEvent* /*event*/) {}

void DescriptionWidget::showEvent(QShowEvent* /*event*/) {}

#include "duelwidget.h"

#include "ui_duelwidget.h"
#include "elidedtext.h"

#include "builtinpicture.h"
#include "scoretext.h"
#include "dictionary.h"

#include <QLabel>

int DuelWidget::s_decimals = 0;

DuelWidget* DuelWidget::create(const QString& nameKey, const QString& iconTestId, double yourScore,
                               double yourFps, double otherScore, double otherFps, const QString& metric,
                               QWidget* parent)
{
    auto* row = new DuelWidget(parent);
    row->setIcon(iconTestId);
    row->m_nameKey = nameKey;
    row->m_yourScore = yourScore;
    row->m_yourFps = yourFps;
    row->m_otherScore = otherScore;
    row->m_otherFps = otherFps;
    row->m_metric = metric;
    row->localize();
    return row;
}

DuelWidget::DuelWidget(QWidget* parent) : QWidget(parent), ui(new Ui::DuelWidget)
{
    ui->setupUi(this);
}

DuelWidget::~DuelWidget()
{
    delete ui;
}

void DuelWidget::setDecimals(int decimals)
{
    s_decimals = decimals;
}

int DuelWidget::decimals()
{
    return s_decimals;
}

void DuelWidget::setIcon(const QString& testId)
{
    m_iconTestId = testId;
    // The id comes from the synchronised test list: the sheet names the built-in picture it
    // maps to, never the id; an id without one shows no icon.
    const QString picture = QtUI::builtinPicture(testId);
    ui->testIconLabel->setStyleSheet(
        picture.isEmpty()
            ? QStringLiteral("QLabel#testIconLabel { border-image: none; }")
            : QStringLiteral("QLabel#testIconLabel { border-image: url(:/%1) stretch stretch 0 0 0 0; }").arg(picture));
}

void DuelWidget::setName(const QString& key)
{
    m_nameKey = key;
    QtUI::setElidedText(ui->testNameLabel, QtUI::translate(key));
}

void DuelWidget::setYourResult(double score, double fps)
{
    m_yourScore = score;
    m_yourFps = fps;
    setSide(score, fps, yourScoreText, ui->yourScoreLabel, ui->yourFpsLabel);
    showYourNotRanked();
    updateMetricLabels();
    updateIndicator();
}

void DuelWidget::setYourNotRankedKey(const QString& key)
{
    m_yourNotRankedKey = key;
    setYourResult(m_yourScore, m_yourFps);
}

void DuelWidget::showYourNotRanked()
{
    if (m_yourNotRankedKey.isEmpty() || !QtUI::isScore(m_yourScore))
        return;
    // In the frame rate's place: a score of other work is told by what it is, not by its rate.
    QtUI::setElidedText(ui->yourFpsLabel, QtUI::translate(m_yourNotRankedKey));
    ui->yourFpsLabel->setVisible(true);
}

void DuelWidget::setOtherResult(double score, double fps)
{
    m_otherScore = score;
    m_otherFps = fps;
    setSide(score, fps, otherScoreText, ui->otherScoreLabel, ui->otherFpsLabel);
    updateMetricLabels();
    updateIndicator();
}

void DuelWidget::setMetric(const QString& text)
{
    m_metric = text;
    updateMetricLabels();
    updateIndicator();
}

void DuelWidget::setYourWorkSize(const QString& size)
{
    m_yourWorkSize = size;
    updateMetricLabels();
}

void DuelWidget::localize()
{
    setName(m_nameKey);
    setYourResult(m_yourScore, m_yourFps);
    setOtherResult(m_otherScore, m_otherFps);
    setMetric(m_metric);
}

void DuelWidget::setSide(double score, double fps, QString& text, QLabel* scoreLabel, QLabel* fpsLabel)
{
    if (QtUI::isScore(score)) {
        text = QtUI::numberText(score, s_decimals);
        scoreLabel->setText(text);
    } else {
        text = QStringLiteral("Results_NA");
        scoreLabel->setText(QtUI::translate(text));
    }
    const QString frames = QtUI::fpsText(fps);
    fpsLabel->setText(frames);
    fpsLabel->setVisible(!frames.isEmpty());
}

void DuelWidget::updateMetricLabels()
{
    // A side without a score shows the text of "Results_NA" alone, without a unit.
    QtUI::setElidedText(ui->yourMetricLabel, QtUI::withWorkSize(m_metric, m_yourWorkSize));
    QtUI::setElidedText(ui->otherMetricLabel, m_metric);
    ui->yourMetricLabel->setVisible(QtUI::isScore(m_yourScore));
    ui->otherMetricLabel->setVisible(QtUI::isScore(m_otherScore));
}

void DuelWidget::updateIndicator()
{
    // Two scores of the same work are needed for a ratio; a side of 0 or none, or of other work,
    // has no factor to show.
    if (!QtUI::isScore(m_yourScore) || !QtUI::isScore(m_otherScore) || !m_yourNotRankedKey.isEmpty()) {
        ui->indicatorLabelLeft->hide();
        ui->indicatorLabelRight->hide();
        return;
    }
    const double larger = qMax(m_yourScore, m_otherScore);
    const double smaller = qMin(m_yourScore, m_otherScore);
    const double d = larger / smaller - 1.0;
    if (d < equalityThreshold * 0.01) {
        showEqual();
        return;
    }
    // One form for every distance: a percentage beside a factor reads as a share of the other
    // score ("98.93%" for almost twice as fast).
    const QString text = QtUI::factorText(d + 1.0);
    if (m_yourScore >= m_otherScore)
        showAhead(text);
    else
        showBehind(text);
}

void DuelWidget::setArrow(QLabel* label, const char* side, const char* picture, const QString& text)
{
    label->setStyleSheet(QStringLiteral("QLabel#indicatorLabel%1{ border-image: url(%2) stretch stretch 0 0 0 0; }")
                             .arg(QLatin1String(side), property(picture).toString()));
    label->setText(text);
    label->show();
}

void DuelWidget::showEqual()
{
    setArrow(ui->indicatorLabelLeft, "Left", "blueArrowLeft", QString());
    setArrow(ui->indicatorLabelRight, "Right", "blueArrowRight", QString());
}

void DuelWidget::showAhead(const QString& text)
{
    setArrow(ui->indicatorLabelLeft, "Left", "greenArrow", text);
    setArrow(ui->indicatorLabelRight, "Right", "blankArrow", QString());
}

void DuelWidget::showBehind(const QString& text)
{
    setArrow(ui->indicatorLabelLeft, "Left", "blankArrow", QString());
    setArrow(ui->indicatorLabelRight, "Right", "redArrow", text);
}

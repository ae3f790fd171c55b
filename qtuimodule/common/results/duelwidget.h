#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace Ui {
class DuelWidget;
}

// One test of the duel view: this device's score on the left, the other device's on the right,
// and between them two arrows that tell which side is ahead and by how much.
class DuelWidget : public QWidget
{
    Q_OBJECT
public:
    static DuelWidget* create(const QString& nameKey, const QString& iconTestId, double yourScore,
                              double yourFps, double otherScore, double otherFps, const QString& metric,
                              QWidget* parent);

    explicit DuelWidget(QWidget* parent = nullptr);
    ~DuelWidget() override;

    void setIcon(const QString& testId);
    void setName(const QString& key);
    void setYourResult(double score, double fps);
    void setOtherResult(double score, double fps);
    void setMetric(const QString& text);
    // The size this device's score was made at when the comparison data's is another; empty
    // for none. Shown beside its unit.
    void setYourWorkSize(const QString& size);
    // The dictionary key of the word that says why this device's score is not set against the
    // other's (another work than the comparison data's); empty for one that is. Such a row has
    // no factor, and shows the word under this device's score.
    void setYourNotRankedKey(const QString& key);
    QString yourNotRankedKey() const { return m_yourNotRankedKey; }

    // Digits after the point of every row's scores; 0 (the integer part) until set.
    static void setDecimals(int decimals);
    static int decimals();

    QString nameKey() const { return m_nameKey; }
    QString iconTestId() const { return m_iconTestId; }
    double yourScore() const { return m_yourScore; }
    double otherScore() const { return m_otherScore; }
    double yourFps() const { return m_yourFps; }
    double otherFps() const { return m_otherFps; }
    QString metric() const { return m_metric; }

    // Percent below which the two scores count as equal.
    static constexpr double equalityThreshold = 5.0;

public slots:
    void localize();

private:
    void setSide(double score, double fps, QString& text, QLabel* scoreLabel, QLabel* fpsLabel);
    void updateMetricLabels();
    void showYourNotRanked();
    void updateIndicator();
    void showEqual();
    void showAhead(const QString& text);
    void showBehind(const QString& text);
    void setArrow(QLabel* label, const char* side, const char* picture, const QString& text);

    Ui::DuelWidget* ui;
    QString m_nameKey;
    QString m_iconTestId;
    double m_yourScore = -1.0;
    double m_otherScore = -1.0;
    double m_yourFps = -1.0;
    double m_otherFps = -1.0;
    QString m_metric;
    QString m_yourWorkSize;
    QString m_yourNotRankedKey;
    QString yourScoreText;
    QString otherScoreText;

    static int s_decimals;
};

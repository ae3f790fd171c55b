#pragma once

#include <QString>
#include <QWidget>

namespace Ui {
class CompareWidget;
}

// One row of the compare page's ranking: a device's picture, name and manufacturer, and its
// score drawn over a bar whose length is the score as a fraction of the test's best score.
// A row without a manufacturer (a null text) is this device's own row.
class CompareWidget : public QWidget
{
    Q_OBJECT
public:
    static CompareWidget* create(const QString& deviceName, const QString& manufacturer, double score,
                                 double maxScore, double fps, const QString& metric,
                                 const QString& picturePath, QWidget* parent);

    explicit CompareWidget(QWidget* parent = nullptr);
    ~CompareWidget() override;

    // Everything create() sets, for a row made before.
    void setDevice(const QString& deviceName, const QString& manufacturer, double score, double maxScore,
                   double fps, const QString& metric, const QString& picturePath);
    void setName(const QString& deviceName, const QString& manufacturer);
    void setResult(double score, double fps);
    // Does not repaint.
    void setMaxScore(double maxScore);
    void setMetric(const QString& metric);
    void setPicture(const QString& path);
    // The dictionary key of the word that says why the row's score stands outside the ranking
    // (another work than the comparison data's); empty for a score that ranks. Such a row has
    // no bar, and the own-device row shows the word under its name.
    void setNotRankedKey(const QString& key);
    QString notRankedKey() const { return m_notRankedKey; }

    // Digits after the point of every row's score; 1 until set.
    static void setDecimals(int decimals);
    static int decimals();

    // The device's name as the comparison database holds it.
    QString fullName() const;
    bool isOwnDevice() const { return manufacturer.isNull(); }
    double score() const { return m_score; }
    double maxScore() const { return m_maxScore; }
    double ratio() const { return m_ratio; }
    QString picturePath() const { return m_picturePath; }
    // Width of the painted bar at the row's current width.
    int barWidth() const;

public slots:
    void localize();

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateRatio();
    void updateMetricLabel();

    Ui::CompareWidget* ui;
    QString displayName;
    QString manufacturer;
    double m_score = -1.0;
    double m_maxScore = 0.0;
    double fps = -1.0;
    QString metric;
    QString m_notRankedKey;
    QString m_picturePath;
    double m_ratio = 0.0;
    QString currentBarColor;
    QString scoreText;
    bool pressed = false;
    // Whether the labels have the look of the own-device row; the form has that of a device.
    bool ownLook = false;

    static int s_decimals;
    static double s_devicePixelRatio;
};

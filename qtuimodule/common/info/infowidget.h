#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <memory>

class QLabel;

namespace Ui {
class InfoWidget;
}

// One row of the Info tab: the icon and title of a part of the machine, one or two lines of
// text and, for the features row, a grid of feature names with a supported mark. Rows with an
// arrow open details: a left click on their information panel emits clicked().
class InfoWidget : public QWidget
{
    Q_OBJECT
public:
    // kind picks the icon; title is the dictionary key of the heading. The texts are shown
    // word by word through the dictionary, never as markup.
    InfoWidget(const QString& kind, const QString& title, const QString& major, const QString& minor,
               QWidget* parent = nullptr);
    ~InfoWidget() override;

    // Dictionary key to supported flag; the grid takes perRow entries a line, and each new line
    // stands above the earlier ones.
    void setFeatures(const QMap<QString, QVariant>& features, int perRow);
    void setMajorText(const QString& text);
    void setArrowVisible(bool visible);

    QString kind() const { return m_kind; }
    QString majorText() const { return m_major; }
    QString minorText() const { return m_minor; }

    // Each blank-separated word replaced by its dictionary text; words that are no key stay.
    static QString translateWords(const QString& text);

    // Row kind to icon picture, shared by every row of the program and fixed by the first row
    // built (its pixel ratio decides between the plain and the high-density pictures).
    static const QMap<QString, QString>& icons();

signals:
    void clicked();

public slots:
    void localize();

private slots:
    void click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect clickArea() const;

    std::unique_ptr<Ui::InfoWidget> ui;
    QString m_kind;
    QString m_title;
    QString m_major;
    QString m_minor;
    QList<QLabel*> featureLabels;
    QStringList featureKeys;
    double m_devicePixelRatio = 1.0;
    QWidget* pressedWidget = nullptr;
};

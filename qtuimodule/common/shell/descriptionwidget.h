#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>

namespace Ui {
class DescriptionWidget;
}

// The panel with one test's title, screenshot and description, and a Close button. Its owner
// sets the keys and the test id and shows or hides it.
class DescriptionWidget : public QWidget {
    Q_OBJECT
public:
    explicit DescriptionWidget(QWidget* parent = nullptr);
    ~DescriptionWidget() override;

    void setTitle(const QString& key);
    void setDescription(const QString& key, const QStringList& arguments);
    // Shows the test's screenshot; an empty id changes nothing.
    void setPicture(const std::string& testId);

    // Test id to screenshot file name, shared by every panel of the process.
    static QMap<QString, QString>& pictureTable();

    // Wide enough for the screenshot beside the text's scroll bar.
    QSize minimumSizeHint() const override;

signals:
    void closeClicked();

public slots:
    void localize();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Ui::DescriptionWidget* ui;
    QString titleKey;
    QString descriptionKey;
    QStringList descriptionArguments;
    // The screenshot's own size, the largest it is shown at.
    QSize pictureSize;
};

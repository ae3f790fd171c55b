#pragma once

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class GroupWidget;
}

// The header row above the tests of one group: the translated group name, and by kind a group
// check box and the "Onscreen" / "Offscreen" captions over the columns of paired rows.
class GroupWidget : public QWidget {
    Q_OBJECT
public:
    GroupWidget(const QString& nameKey, QWidget* parent = nullptr);
    ~GroupWidget() override;

    // The name alone.
    static GroupWidget* createHeader(const QString& nameKey, QWidget* parent);
    // The name with the column captions.
    static GroupWidget* createColumnHeader(const QString& nameKey, QWidget* parent);
    // The name with a group check box.
    static GroupWidget* createCheckableHeader(const QString& nameKey, QWidget* parent);
    // The name, a group check box and the column captions.
    static GroupWidget* createCheckableColumnHeader(const QString& nameKey, QWidget* parent);

    // Emits nothing.
    void setChecked(bool checked);
    bool isChecked() const { return checked; }
    QString nameKey() const { return name; }
    bool hasCheckBox() const;
    bool hasColumns() const;

signals:
    void toggled(bool checked);
    // After every click, with or without a check box.
    void clicked();

public slots:
    void localize();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static GroupWidget* create(const QString& nameKey, QWidget* parent, bool columns, bool checkBox);
    void applyCheckLook();

    std::unique_ptr<Ui::GroupWidget> ui;
    bool checked = true;
    QWidget* pressedWidget = nullptr;
    QString name;
    double devicePixelRatio;
};

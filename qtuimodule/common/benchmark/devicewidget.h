#pragma once

#include <QWidget>

#include <memory>
#include <string>

class QRadioButton;

namespace Ui {
class DeviceWidget;
}

// The row of one device configuration on the Home tab: a picture of its type, its name, and a
// radio button, or the reason why it cannot be chosen. The page puts the radio buttons of all
// rows into one exclusive group.
class DeviceWidget : public QWidget {
    Q_OBJECT
public:
    explicit DeviceWidget(QWidget* parent = nullptr);
    ~DeviceWidget() override;

    void setDeviceName(const std::string& name);
    // A type outside the known ones shows no picture.
    void setType(const std::string& type);
    // An unavailable row is disabled and shows its comment in place of the radio button.
    void setAvailable(bool available);
    // The comment is a dictionary key.
    void setComment(const std::string& key);
    void setChecked(bool checked);

    QRadioButton* radioButton() const;
    bool isChecked() const;

    // The picture of a configuration type, "retina_" first above a pixel ratio of 1; empty for
    // an unknown type.
    static QString typePicture(const std::string& type, double devicePixelRatio);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private slots:
    void onRadioButtonToggled(bool checked);

private:
    // The radio button's column, where a click chooses the configuration.
    QRect checkArea() const;

    std::unique_ptr<Ui::DeviceWidget> ui;
    QWidget* pressedWidget = nullptr;
    double devicePixelRatio;
};

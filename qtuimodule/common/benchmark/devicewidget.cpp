/*
 * Draws one selectable row for a device configuration and turns clicks in its right-hand column
 * into clicks on its radio button. The setters fill the row in; the pixel ratio read at
 * construction decides which picture size they use. Mouse handling only forwards to the button, so
 * the checked state lives there alone, and the row's colours follow from the button's toggled
 * signal whether a click or setChecked caused it.
 */
#include "devicewidget.h"

#include "ui_devicewidget.h"

#include "dictionary.h"

#include <QMouseEvent>
#include <QRadioButton>

namespace {

const char kImageStyle[] = "QLabel#imageLabel {     border-image: url(:/%1) 0 0 0 0 stretch stretch;     }";

// The tinted indicator always names the high-density pictures; they scale down well.
const char kTintedRadioStyle[] =
    "     QRadioButton::indicator:unchecked {         background-color: %1;         border-image: "
    "url(:/retina_checkbox_uncheck.png) 0 0 0 0 stretch stretch;     }         "
    "QRadioButton::indicator:checked {         background-color: %1;         border-image: "
    "url(:/retina_checkbox_check.png) 0 0 0 0 stretch stretch;     }";

} // namespace

DeviceWidget::DeviceWidget(QWidget* parent) : QWidget(parent), ui(new Ui::DeviceWidget)
{
    ui->setupUi(this);
    // Names come from the drivers and the service: shown as they are, never as markup.
    ui->deviceNameLabel->setTextFormat(Qt::PlainText);
    ui->commentLabel->setTextFormat(Qt::PlainText);
    // Must be read before setType runs, which chooses its picture by this stored value.
    devicePixelRatio = devicePixelRatioF();
    if (devicePixelRatio > 1.0) {
        ui->imageLabel->setStyleSheet(QString::fromLatin1(kImageStyle).arg("retina_cpu.png"));
        ui->radioButton->setStyleSheet(
            "QRadioButton::indicator:unchecked { border-image: url(:/retina_checkbox_uncheck.png) 0 0 0 0 "
            "stretch stretch; } QRadioButton::indicator:checked { border-image: "
            "url(:/retina_checkbox_check.png) 0 0 0 0 stretch stretch; }");
    }
    // Connected after setupUi, so the tinted look first appears when the state changes, not at
    // construction.
    connect(ui->radioButton, &QRadioButton::toggled, this, &DeviceWidget::onRadioButtonToggled);
}

// Defined here, where the Ui class is complete, because the unique_ptr must be able to delete it.
DeviceWidget::~DeviceWidget() = default;

// The match is exact and case-sensitive: "dGPU" at ratio 2.0 gives "retina_config_dgpu.png", at
// 1.0 "config_dgpu.png".
QString DeviceWidget::typePicture(const std::string& type, double ratio)
{
    static const char* const names[][2] = {
        {"ACC", "config_acc"},   {"CPU", "config_cpu"},   {"dGPU", "config_dgpu"},
        {"iGPU", "config_igpu"}, {"mGPU", "config_mgpu"}, {"CPU-iGPU", "config_soc"},
    };
    for (const auto& row : names) {
        if (type == row[0])
            return QString::fromLatin1(ratio > 1.0 ? "retina_" : "") + QLatin1String(row[1]) + ".png";
    }
    return QString();
}

void DeviceWidget::setDeviceName(const std::string& name)
{
    ui->deviceNameLabel->setText(QString::fromStdString(name));
}

void DeviceWidget::setType(const std::string& type)
{
    ui->imageLabel->setStyleSheet(QString::fromLatin1(kImageStyle).arg(typePicture(type, devicePixelRatio)));
}

void DeviceWidget::setAvailable(bool available)
{
    // Disabling the row does not uncheck its button: isChecked can still return true while the
    // button is hidden.
    setEnabled(available);
    ui->radioButton->setVisible(available);
    ui->commentLabel->setVisible(!available);
}

void DeviceWidget::setComment(const std::string& key)
{
    // Only the translated text is kept, not the key, so another language needs another call.
    ui->commentLabel->setText(QtUI::translate(QString::fromStdString(key)));
}

void DeviceWidget::setChecked(bool checked)
{
    ui->radioButton->setChecked(checked);
}

QRadioButton* DeviceWidget::radioButton() const
{
    return ui->radioButton;
}

bool DeviceWidget::isChecked() const
{
    return ui->radioButton->isChecked();
}

void DeviceWidget::onRadioButtonToggled(bool checked)
{
    // The colours are read from the widget's properties at each toggle, so a changed property
    // shows only from the next one.
    const QString color = property(checked ? "selectColor" : "unselectColor").toString();
    ui->checkWidget->setStyleSheet(QString("QWidget#checkWidget { background-color: %1 }").arg(color));
    // Replaces the sheet set in the constructor; a single arg() fills both %1 places.
    ui->radioButton->setStyleSheet(QString::fromLatin1(kTintedRadioStyle).arg(color));
}

QRect DeviceWidget::checkArea() const
{
    // Computed from the current widths, so it follows resizing: a title of 400 and a space of 2
    // start the column at x = 402. This relies on the three widgets lying side by side without
    // gaps.
    return QRect(QPoint(ui->titleWidget->width() + ui->verticalSpace->width(), 0), ui->checkWidget->size());
}

void DeviceWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressedWidget = checkArea().contains(event->pos()) ? ui->checkWidget : nullptr;
    event->accept();
}

void DeviceWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Both press and release must fall in the column; dragging in or out chooses nothing.
    const bool click = pressedWidget == ui->checkWidget && checkArea().contains(event->pos());
    pressedWidget = nullptr;
    event->accept();
    // Clicking the button itself lets the exclusive group report the choice.
    if (click)
        ui->radioButton->click();
}

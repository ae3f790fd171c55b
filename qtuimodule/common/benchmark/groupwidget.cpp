/*
 * Builds the header row of a test group and reports clicks on it. The four public factories differ
 * only in the two flags they pass to create, which hides the parts a kind lacks; that visibility
 * is afterwards the sole record of the kind. The check mark is a label with a picture, so the
 * checked state is held here and repainted at each change. A click flips it only when the check
 * box is present.
 */
#include "groupwidget.h"

#include "ui_groupwidget.h"

#include "dictionary.h"

#include <QMouseEvent>

GroupWidget::GroupWidget(const QString& nameKey, QWidget* parent)
    : QWidget(parent), ui(new Ui::GroupWidget), name(nameKey)
{
    ui->setupUi(this);
    // Group names may come from the synchronised dictionary: shown as they are.
    ui->groupLabel->setTextFormat(Qt::PlainText);
    devicePixelRatio = devicePixelRatioF();
    // Needs the pixel ratio set just above, since it picks the picture by it.
    applyCheckLook();
    pressedWidget = nullptr;
    localize();
}

GroupWidget::~GroupWidget() = default;

GroupWidget* GroupWidget::create(const QString& nameKey, QWidget* parent, bool columns, bool checkBox)
{
    auto* header = new GroupWidget(nameKey, parent);
    header->ui->onOffscreenWidget->setVisible(columns);
    header->ui->verticalLine0->setVisible(columns);
    header->ui->checkLabel->setVisible(checkBox);
    return header;
}

GroupWidget* GroupWidget::createHeader(const QString& nameKey, QWidget* parent)
{
    return create(nameKey, parent, false, false);
}

GroupWidget* GroupWidget::createColumnHeader(const QString& nameKey, QWidget* parent)
{
    return create(nameKey, parent, true, false);
}

GroupWidget* GroupWidget::createCheckableHeader(const QString& nameKey, QWidget* parent)
{
    return create(nameKey, parent, false, true);
}

GroupWidget* GroupWidget::createCheckableColumnHeader(const QString& nameKey, QWidget* parent)
{
    return create(nameKey, parent, true, true);
}

bool GroupWidget::hasCheckBox() const
{
    // isVisibleTo ignores whether the header itself is on screen yet; isVisible would be false
    // until then.
    return ui->checkLabel->isVisibleTo(this);
}

bool GroupWidget::hasColumns() const
{
    return ui->onOffscreenWidget->isVisibleTo(this);
}

void GroupWidget::applyCheckLook()
{
    // Checked at a ratio of 2.0 gives "retina_group_checkbox_check.png".
    QString picture = checked ? QStringLiteral("group_checkbox_check.png")
                              : QStringLiteral("group_checkbox_uncheck.png");
    if (devicePixelRatio > 1.0)
        picture.prepend(QStringLiteral("retina_"));
    ui->checkLabel->setStyleSheet(
        QString("QLabel#checkLabel { border-image: url(:/%1) 0 0 0 0 stretch stretch; }").arg(picture));
}

void GroupWidget::setChecked(bool value)
{
    checked = value;
    applyCheckLook();
}

void GroupWidget::localize()
{
    // Translates from the stored key, so it can be called again after a language change.
    ui->groupLabel->setText(QtUI::translate(name));
    ui->onscreenLabel->setText(QtUI::translate(QStringLiteral("Onscreen")));
    ui->offscreenLabel->setText(QtUI::translate(QStringLiteral("Offscreen")));
}

void GroupWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressedWidget = this;
    event->accept();
}

void GroupWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // Where the pointer is at the release does not matter: the press on the header decides.
    if (pressedWidget != this)
        return;
    // Cleared before the signals go out, so one press yields one click.
    pressedWidget = nullptr;
    if (hasCheckBox()) {
        // The state changes before toggled is emitted, and clicked follows last, so handlers of
        // both read the new value. A fresh header starts checked, so its first click emits
        // toggled(false).
        setChecked(!checked);
        emit toggled(checked);
    }
    emit clicked();
}

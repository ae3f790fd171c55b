#include "infodetailwidget.h"

#include "ui_infodetailwidget.h"

#include <QBoxLayout>

InfoDetailWidget::InfoDetailWidget(QWidget* parent) : QWidget(parent), ui(new Ui::InfoDetailWidget)
{
    ui->setupUi(this);
}

InfoDetailWidget::~InfoDetailWidget() = default;

InfoDetailWidget* InfoDetailWidget::create(const QString& key, const QString& value, QWidget* parent)
{
    auto* widget = new InfoDetailWidget(parent);
    widget->ui->keyLabel->setText(key);
    widget->ui->valueLabel->setText(value);
    return widget;
}

void InfoDetailWidget::setStretch(int keyStretch, int valueStretch)
{
    ui->horizontalLayout_3->setStretchFactor(ui->keyLabel, keyStretch);
    ui->horizontalLayout_3->setStretchFactor(ui->valueLabel, valueStretch);
}

#include "infodetailwidget.h"

#include "ui_infodetailwidget.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>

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
    widget->keepWholeWords();
    return widget;
}

void InfoDetailWidget::keepWholeWords()
{
    // A word-wrapped label breaks its text between words only: its longest word is the least
    // width it can show whole (a list of extensions, a flag name). The line then asks for what
    // both of its labels need, and a panel too narrow for it scrolls rather than cutting.
    QLabel* value = ui->valueLabel;
    value->ensurePolished();
    const QFontMetrics metrics(value->font());
    int widest = 0;
    for (const QString& word : value->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        widest = qMax(widest, metrics.horizontalAdvance(word));
    const QMargins frame = value->contentsMargins();
    value->setMinimumWidth(widest + 2 * value->margin() + frame.left() + frame.right() + 1);
}

void InfoDetailWidget::setStretch(int keyStretch, int valueStretch)
{
    ui->horizontalLayout_3->setStretchFactor(ui->keyLabel, keyStretch);
    ui->horizontalLayout_3->setStretchFactor(ui->valueLabel, valueStretch);
}

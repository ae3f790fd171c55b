/*
 * Builds a row of one or two text lines and recolours it as the selection changes. The row keeps
 * no copy of its texts: they are handed to the elided labels and read back from there in full. The
 * base class reports a selection by signals; setSelectable() connects them to the two slots or
 * cuts them off, and both slots end in tint().
 */
#include "resultshistoryitemwidget.h"

#include "ui_resultshistoryitemwidget.h"

#include "elidedtext.h"

ResultsHistoryItemWidget::ResultsHistoryItemWidget(const QString& majorText, const QString& minorText,
                                                   QWidget* parent)
    : SelectableWidget(parent), ui(new Ui::ResultsHistoryItemWidget)
{
    ui->setupUi(this);
    // Configuration and device names come from the drivers: shown as they are, never as markup.
    ui->majorLabel->setTextFormat(Qt::PlainText);
    ui->minorLabel->setTextFormat(Qt::PlainText);
    QtUI::setElidedText(ui->majorLabel, majorText);
    QtUI::setElidedText(ui->minorLabel, minorText);
    if (minorText.isEmpty()) {
        // One line sits in the middle of the row.
        ui->minorLabel->hide();
        ui->majorLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    ui->arrowLabel->hide();
    // Connects the selection slots, so a row is selectable until its owner turns that off.
    setSelectable(true);
}

ResultsHistoryItemWidget::~ResultsHistoryItemWidget()
{
    delete ui;
}

QString ResultsHistoryItemWidget::majorText() const
{
    return QtUI::elidedFullText(ui->majorLabel);
}

QString ResultsHistoryItemWidget::minorText() const
{
    return QtUI::elidedFullText(ui->minorLabel);
}

void ResultsHistoryItemWidget::keepMajorEnd()
{
    // The full text is read back first, so the label is cut anew from the whole text and not from
    // what it happens to show.
    QtUI::setElidedText(ui->majorLabel, majorText(), Qt::ElideLeft);
}

void ResultsHistoryItemWidget::setMajorBold(bool bold)
{
    ui->majorLabel->setStyleSheet(bold ? QStringLiteral("QLabel#majorLabel { font-weight: bold; } ")
                                       : QStringLiteral("QLabel#majorLabel { font-weight: normal; } "));
}

void ResultsHistoryItemWidget::setSelectable(bool selectable)
{
    if (selectable) {
        // The unique connection lets this be called again on a selectable row; otherwise one
        // selection would run the slot twice.
        connect(this, &SelectableWidget::selected, this, &ResultsHistoryItemWidget::onSelected,
                Qt::UniqueConnection);
        connect(this, &SelectableWidget::deselected, this, &ResultsHistoryItemWidget::onDeselected,
                Qt::UniqueConnection);
    } else {
        disconnect(this, &SelectableWidget::selected, this, &ResultsHistoryItemWidget::onSelected);
        disconnect(this, &SelectableWidget::deselected, this, &ResultsHistoryItemWidget::onDeselected);
    }
}

void ResultsHistoryItemWidget::onSelected()
{
    tint("selectColor");
}

void ResultsHistoryItemWidget::onDeselected()
{
    tint("unselectColor");
}

void ResultsHistoryItemWidget::tint(const char* colourProperty)
{
    // The colour is looked up by name at the moment of the change. The rule names QWidget, so it
    // also colours the widgets inside the container, not the container alone.
    ui->containerWidget->setStyleSheet(
        QStringLiteral("QWidget { background-color: %1; }").arg(property(colourProperty).toString()));
}

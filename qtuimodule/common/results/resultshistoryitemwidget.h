#pragma once

#include "selectablewidget.h"

#include <QString>

namespace Ui {
class ResultsHistoryItemWidget;
}

// A two-line row of the results page's lists: a history entry (date over configuration) or a
// sub-result (score over device). A selected row is tinted light green.
class ResultsHistoryItemWidget : public SelectableWidget
{
    Q_OBJECT
public:
    ResultsHistoryItemWidget(const QString& majorText, const QString& minorText, QWidget* parent = nullptr);
    ~ResultsHistoryItemWidget() override;

    QString majorText() const;
    // Also when the minor line is hidden.
    QString minorText() const;
    // A narrow row cuts the start of the major text rather than its end.
    void keepMajorEnd();
    void setMajorBold(bool bold);
    // A row that is not selectable keeps its colour when it is selected or deselected.
    void setSelectable(bool selectable);

public slots:
    void onSelected();
    void onDeselected();

private:
    void tint(const char* colourProperty);

    Ui::ResultsHistoryItemWidget* ui;
};

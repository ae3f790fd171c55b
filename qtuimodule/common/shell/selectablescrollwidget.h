#pragma once

#include "scrollwidget.h"

#include <QPointer>
#include <QVector>

class SelectableWidget;

// A ScrollWidget whose selectable rows form a single selection with one current row. Other
// widgets in the list (headers) take no part and have no row number.
class SelectableScrollWidget : public ScrollWidget {
    Q_OBJECT
public:
    explicit SelectableScrollWidget(QWidget* parent = nullptr);
    ~SelectableScrollWidget() override;

    // A widget outside the selection.
    void addWidget(QWidget* widget);
    void addSelectableWidget(SelectableWidget* widget);
    // Deletes every widget and forgets the current and previous row with them.
    void clear();
    SelectableWidget* currentItem() const;
    // Selects the row, or the first row when the index is out of range.
    void setCurrentRow(int row);

signals:
    void currentItemChanged(SelectableWidget* current, SelectableWidget* previous);
    void currentRowChanged(int row);

public slots:
    void onSelect();

private:
    QPointer<SelectableWidget> current;
    QPointer<SelectableWidget> previous;
    QVector<QPointer<SelectableWidget>> selectableItems;
};

/*
 * Turns the rows' own selected signals into one selection: a click or a call of setCurrentRow()
 * makes the row emit, and onSelect() records it, announces it and then deselects the others.
 * deselect() emits another signal, so this never loops.
 */
#include "selectablescrollwidget.h"

#include "selectablewidget.h"

SelectableScrollWidget::SelectableScrollWidget(QWidget* parent) : ScrollWidget(parent) {}

SelectableScrollWidget::~SelectableScrollWidget()
{
    clear();
}

void SelectableScrollWidget::addWidget(QWidget* widget)
{
    ScrollWidget::addWidget(widget);
}

void SelectableScrollWidget::addSelectableWidget(SelectableWidget* widget)
{
    ScrollWidget::addWidget(widget);
    selectableItems.append(widget);
    connect(widget, &SelectableWidget::selected, this, &SelectableScrollWidget::onSelect);
}

void SelectableScrollWidget::clear()
{
    current = nullptr;
    previous = nullptr;
    ScrollWidget::clear();
    selectableItems.clear();
}

SelectableWidget* SelectableScrollWidget::currentItem() const
{
    return current.data();
}

void SelectableScrollWidget::setCurrentRow(int row)
{
    if (row >= 0 && row < selectableItems.size()) {
        if (selectableItems[row])
            selectableItems[row]->select();
    } else if (!selectableItems.isEmpty() && selectableItems.first()) {
        selectableItems.first()->select();
    }
}

void SelectableScrollWidget::onSelect()
{
    auto* item = qobject_cast<SelectableWidget*>(sender());
    if (!item)
        return;
    // Selecting the current row again makes previous and current the same row.
    previous = current;
    current = item;
    emit currentItemChanged(current.data(), previous.data());
    int row = -1;
    for (int i = selectableItems.size() - 1; i >= 0; --i) {
        // Rows are numbered by their order of adding; a row not in the list is announced as -1.
        if (selectableItems[i] == item) {
            row = i;
            break;
        }
    }
    emit currentRowChanged(row);
    for (const QPointer<SelectableWidget>& other : selectableItems) {
        // Compared with current, so a row that a connected slot selected meanwhile stays selected.
        if (other && other != current)
            other->deselect();
    }
}

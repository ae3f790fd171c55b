/*
 * Reports a click or a call of select() through the selected signal; clearing the other rows is
 * left to whoever listens.
 */
#include "selectablewidget.h"

#include <QMouseEvent>

SelectableWidget::SelectableWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_MouseTracking);
}

void SelectableWidget::select()
{
    isSelectedFlag = true;
    emit selected();
}

void SelectableWidget::deselect()
{
    isSelectedFlag = false;
    emit deselected();
}

void SelectableWidget::mousePressEvent(QMouseEvent* event)
{
    if (rect().contains(event->pos()))
        isPressed = true;
    event->accept();
}

void SelectableWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Dragging out before the release cancels the selection.
    if (isPressed && rect().contains(event->pos())) {
        isSelectedFlag = true;
        emit selected();
    }
    // Cleared after a release outside too, so that a later release needs its own press.
    isPressed = false;
    event->accept();
}

#pragma once

#include <QWidget>

// A list row that becomes selected when the mouse is pressed and released inside it.
class SelectableWidget : public QWidget {
    Q_OBJECT
public:
    explicit SelectableWidget(QWidget* parent = nullptr);

    bool isSelected() const { return isSelectedFlag; }

signals:
    void selected();
    void deselected();

public slots:
    // Both emit their signal also when the state does not change.
    void select();
    void deselect();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    bool isSelectedFlag = false;
    // A press inside the widget is waiting for its release.
    bool isPressed = false;
};

#pragma once

#include <QPushButton>

// A push button that paints the normal, hover and pressed pictures named by the border-image
// rules of its own style sheet, and draws its text over them in the sheet's text colour.
class PushButton : public QPushButton {
    Q_OBJECT
public:
    explicit PushButton(QWidget* parent = nullptr);
    ~PushButton() override;

    // What paintEvent takes from the style sheet (empty when the sheet lacks it).
    QString normalPicture() const;
    QString hoverPicture() const;
    QString pressedPicture() const;
    QString textColor() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool isPressed = false;
    bool isHovered = false;
};

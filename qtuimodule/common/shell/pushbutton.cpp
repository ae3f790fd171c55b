/*
 * Draws a button from the text of its style sheet. The mouse handlers keep two flags, pressed and
 * hovered, and paintEvent picks one of three pictures by them. The sheet is searched again at each
 * paint, so a changed sheet needs no cache refreshed.
 */
#include "pushbutton.h"

#include <QPainter>
#include <QPixmap>

namespace {

// The text between the first `open` at or after `from` and the next `close`.
QString between(const QString& text, int from, const QString& open, const QString& close)
{
    // Callers pass an indexOf result straight in: -1 means the state's word is missing, and
    // QString would take it as a start counted from the end.
    if (from < 0)
        return QString();
    const int start = text.indexOf(open, from);
    if (start < 0)
        return QString();
    // In "border-image: url(:/a.png)" begin is 18 and end 25, which gives ":/a.png".
    const int begin = start + open.size();
    const int end = text.indexOf(close, begin);
    if (end < 0)
        return QString();
    return text.mid(begin, end - begin);
}

// Matched literally, spaces included: a sheet written "border-image:url(" has no picture here.
const char kBorderImage[] = "border-image: url(";

} // namespace

PushButton::PushButton(QWidget* parent) : QPushButton(parent) {}

PushButton::~PushButton() = default;

QString PushButton::normalPicture() const
{
    // The first picture in the sheet counts as the normal one, so its rule must come before those
    // for hover and pressed.
    return between(styleSheet(), 0, kBorderImage, ")");
}

QString PushButton::hoverPicture() const
{
    const QString sheet = styleSheet();
    return between(sheet, sheet.indexOf("hover"), kBorderImage, ")");
}

QString PushButton::pressedPicture() const
{
    const QString sheet = styleSheet();
    return between(sheet, sheet.indexOf("pressed"), kBorderImage, ")");
}

QString PushButton::textColor() const
{
    return between(styleSheet(), 0, "color: ", ";");
}

void PushButton::mousePressEvent(QMouseEvent* event)
{
    isPressed = true;
    QPushButton::mousePressEvent(event);
}

void PushButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Cleared before the base call, which emits clicked(): whatever a slot repaints already shows
    // the button released.
    isPressed = false;
    QPushButton::mouseReleaseEvent(event);
}

void PushButton::enterEvent(QEvent* event)
{
    isHovered = true;
    QPushButton::enterEvent(event);
}

void PushButton::leaveEvent(QEvent* event)
{
    // A press that leaves the button shows the normal picture until the pointer is back.
    isHovered = false;
    isPressed = false;
    QPushButton::leaveEvent(event);
}

void PushButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    QString path;
    if (isPressed && isHovered)
        path = pressedPicture();
    else if (isHovered)
        path = hoverPicture();
    else
        path = normalPicture();

    // An empty path or an unreadable picture gives a null pixmap; the text is then drawn alone.
    const QPixmap picture(path);
    if (!picture.isNull())
        painter.drawPixmap(rect(), picture, picture.rect());

    QColor color;
    color.setNamedColor(textColor());
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, text());
}

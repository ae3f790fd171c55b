#ifndef QTUI_SCROLLABLEPANEL_H
#define QTUI_SCROLLABLEPANEL_H

class QScrollArea;
class QWidget;

namespace QtUI {

// Puts a panel of a form into a vertical scroll area in its place, so that on a screen too
// short for it the panel keeps the heights its widgets need and scrolls; where there is room
// it fills the place as before and no scroll bar shows. The panel must sit in its parent's
// layout.
QScrollArea* makeScrollable(QWidget* panel);

// Puts a panel of a form into a scroll area in its place that scrolls sideways only, so that a
// window narrower than the panel's widgets need keeps their widths and scrolls across; where
// there is room the panel fills its place as before and no scroll bar shows. The panel's height
// is always the area's. The panel must sit in its parent's layout.
QScrollArea* makeScrollableAcross(QWidget* panel);

// The least width a scroll area that scrolls only up and down needs to show its content's
// whole width beside its scroll bar.
int contentMinimumWidth(const QScrollArea* area);

} // namespace QtUI

#endif

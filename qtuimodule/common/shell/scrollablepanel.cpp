#include "scrollablepanel.h"

#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

namespace QtUI {

namespace {

// As wide as the panel needs with the scroll bar beside it, so that it never cuts the panel's
// sides; as high as the panel asks where there is room, and as low as any screen needs.
class PanelScrollArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override
    {
        const QSize panel = widget() ? widget()->sizeHint() : QSize();
        return QSize(panel.width() + barWidth(), panel.height());
    }

    QSize minimumSizeHint() const override { return QSize(contentMinimumWidth(this), 0); }

private:
    int barWidth() const { return verticalScrollBar()->sizeHint().width() + 2 * frameWidth(); }
};

} // namespace

int contentMinimumWidth(const QScrollArea* area)
{
    const QWidget* content = area->widget();
    if (!content)
        return 0;
    const int width = qMax(content->minimumSizeHint().width(), content->minimumWidth());
    return width + area->verticalScrollBar()->sizeHint().width() + 2 * area->frameWidth();
}

QScrollArea* makeScrollable(QWidget* panel)
{
    QWidget* parent = panel->parentWidget();
    if (!parent || !parent->layout())
        return nullptr;
    auto* area = new PanelScrollArea(parent);
    area->setObjectName(panel->objectName() + QStringLiteral("ScrollArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setSizePolicy(panel->sizePolicy());
    // The page's own backgrounds show through the area.
    area->setStyleSheet(QStringLiteral("QScrollArea#%1 { background: transparent; }").arg(area->objectName()));
    area->viewport()->setAutoFillBackground(false);
    delete parent->layout()->replaceWidget(panel, area);
    area->setWidget(panel);
    panel->setAutoFillBackground(false);
    return area;
}

} // namespace QtUI

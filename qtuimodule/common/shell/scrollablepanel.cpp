#include "scrollablepanel.h"

#include <QEvent>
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

// As wide as the panel asks where there is room, and as narrow as any window needs. The panel
// is as wide as the room or as its widgets need, whichever is more, and always as high as the
// room: a panel that asks for more height than a short window has keeps what that window
// gives, as it would without the area, and is never cut at its bottom.
class SidewaysScrollArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QSize(); }

    QSize minimumSizeHint() const override { return QSize(0, horizontalScrollBar()->sizeHint().height()); }

    // Sizes the panel to the room there is now.
    void fit()
    {
        QWidget* panel = widget();
        if (!panel)
            return;
        const int need = qMax(panel->minimumSizeHint().width(), panel->minimumWidth());
        const int room = width() - 2 * frameWidth();
        const int bar = need > room ? horizontalScrollBar()->sizeHint().height() : 0;
        panel->resize(qMax(need, room), qMax(height() - 2 * frameWidth() - bar, 0));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        fit();
        QScrollArea::resizeEvent(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The panel's needs change as rows come and go, or a side of it opens.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            fit();
        return QScrollArea::eventFilter(watched, event);
    }
};

QScrollArea* placeInArea(QWidget* panel, QScrollArea* area)
{
    QWidget* parent = panel->parentWidget();
    area->setObjectName(panel->objectName() + QStringLiteral("ScrollArea"));
    area->setFrameShape(QFrame::NoFrame);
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
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return placeInArea(panel, area);
}

QScrollArea* makeScrollableAcross(QWidget* panel)
{
    QWidget* parent = panel->parentWidget();
    if (!parent || !parent->layout())
        return nullptr;
    auto* area = new SidewaysScrollArea(parent);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    placeInArea(panel, area);
    area->setWidgetResizable(false);
    area->fit();
    return area;
}

} // namespace QtUI

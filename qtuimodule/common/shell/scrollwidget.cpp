#include "scrollwidget.h"

#include "ui_scrollwidget.h"

#include "scrollablepanel.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A row of a page posts some tens of events; a few rows' worth keeps each comparison short.
constexpr int kRowsPerDelivery = 32;

} // namespace

ScrollWidget::ScrollWidget(QWidget* parent) : QWidget(parent), ui(new Ui::ScrollWidget)
{
    ui->setupUi(this);
    ui->scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    contentLayout = ui->verticalLayout;
    // Always the last item, so the widgets stay packed at the top.
    trailingSpacer = new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    contentLayout->insertSpacerItem(0, trailingSpacer);
    connect(ui->scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ScrollWidget::onSliderValueChanged);
    // The items' widths change with their texts; the list's own minimum follows them.
    ui->scrollAreaWidgetContents->installEventFilter(this);
}

QSize ScrollWidget::minimumSizeHint() const
{
    const QSize own = QWidget::minimumSizeHint();
    return QSize(qMax(own.width(), QtUI::contentMinimumWidth(ui->scrollArea)), own.height());
}

bool ScrollWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->scrollAreaWidgetContents && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

ScrollWidget::~ScrollWidget()
{
    clear();
    delete ui;
}

QWidget* ScrollWidget::contentWidget() const
{
    return ui->scrollAreaWidgetContents;
}

void ScrollWidget::addWidget(QWidget* widget)
{
    forgetDeletedItems();
    insertWidget(itemCount, widget);
}

void ScrollWidget::insertWidget(int index, QWidget* widget)
{
    forgetDeletedItems();
    index = qBound(0, index, itemCount);
    contentLayout->insertWidget(index, widget);
    ++itemCount;
    items.insert(index, widget);
}

bool ScrollWidget::removeWidget(QWidget* widget)
{
    forgetDeletedItems();
    const int index = widget ? items.indexOf(widget) : -1;
    if (index < 0)
        return false;
    contentLayout->removeWidget(widget);
    items.removeAt(index);
    --itemCount;
    delete widget;
    return true;
}

void ScrollWidget::forgetDeletedItems()
{
    // Every item stands in the content layout before the spacer, and a deleted widget leaves
    // the layout as it goes: the counts differ only after a deletion from elsewhere.
    if (contentLayout->count() == items.size() + 1)
        return;
    items.removeAll(QPointer<QWidget>());
    itemCount = items.size();
}

void ScrollWidget::clear()
{
    // Out of the layout from its end first, so that no deletion searches the layout for its
    // widget; then deleted in the order of adding, in which the content holds its children.
    while (contentLayout->count() > 1)
        delete contentLayout->takeAt(contentLayout->count() - 2);
    for (const QPointer<QWidget>& item : qAsConst(items))
        delete item.data();
    items.clear();
    itemCount = 0;
}

int ScrollWidget::contentHeight() const
{
    int height = 0;
    for (const QPointer<QWidget>& item : items) {
        if (item)
            height += item->height();
    }
    return height;
}

int ScrollWidget::count() const
{
    // The layout has already let go of items deleted from elsewhere.
    return contentLayout->count() - 1;
}

QWidget* ScrollWidget::widgetAt(int index) const
{
    QLayoutItem* item = contentLayout->itemAt(index);
    return item ? item->widget() : nullptr;
}

void ScrollWidget::onSliderValueChanged(int value)
{
    const int maximum = ui->scrollArea->verticalScrollBar()->maximum();
    // Content that fits has no range: it is shown from the top.
    emit scrolled(maximum > 0 ? static_cast<double>(value) / maximum : 0.0);
}

void ScrollWidget::resizeEvent(QResizeEvent* event)
{
    emit resized(event->size());
    event->accept();
}

void ScrollWidget::scrollToWidget(QWidget* widget, bool atTop)
{
    pendingScroll = widget;
    pendingAtTop = atTop;
    // The items take their places when the posted layout requests have run.
    if (isVisible())
        QTimer::singleShot(0, this, &ScrollWidget::scrollToPending);
}

void ScrollWidget::scrollToTop()
{
    pendingScroll = nullptr;
    ui->scrollArea->verticalScrollBar()->setValue(0);
}

void ScrollWidget::scrollToPending()
{
    QWidget* widget = pendingScroll.data();
    pendingScroll = nullptr;
    if (!widget || !isVisible() || !ui->scrollAreaWidgetContents->isAncestorOf(widget))
        return;
    if (pendingAtTop)
        ui->scrollArea->verticalScrollBar()->setValue(widget->mapTo(ui->scrollAreaWidgetContents, QPoint()).y());
    else
        ui->scrollArea->ensureWidgetVisible(widget, 0, 0);
}

void ScrollWidget::showEvent(QShowEvent* event)
{
    if (pendingScroll)
        QTimer::singleShot(0, this, &ScrollWidget::scrollToPending);
    event->accept();
}

void ScrollWidget::hideEvent(QHideEvent* event)
{
    event->accept();
}

void ScrollWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange)
        event->accept();
}

void RowBatch::nextRow()
{
    if (++sinceDelivery < kRowsPerDelivery)
        return;
    sinceDelivery = 0;
    QCoreApplication::sendPostedEvents();
}

#pragma once

#include <QPointer>
#include <QVector>
#include <QWidget>

class QSpacerItem;
class QVBoxLayout;

namespace Ui {
class ScrollWidget;
}

// A vertical scroll list that stacks widgets from the top and owns them. It reports its scroll
// position as a fraction (0 at the top, 1 at the bottom) and its size.
class ScrollWidget : public QWidget {
    Q_OBJECT
public:
    explicit ScrollWidget(QWidget* parent = nullptr);
    ~ScrollWidget() override;

    // The widget the items live in. A widget made with it as its parent joins the list where it
    // is: one made with another parent is moved into it, and moving a widget restyles all of it.
    QWidget* contentWidget() const;
    // Appends the widget below the ones added so far and takes ownership of it.
    void addWidget(QWidget* widget);
    // Puts the widget at a content index (bounded by the items there are) and takes ownership.
    void insertWidget(int index, QWidget* widget);
    // Takes an item out of the list and deletes it; false when the widget is no item.
    bool removeWidget(QWidget* widget);
    // Deletes every widget added.
    void clear();
    int contentHeight() const;
    int count() const;
    // The widget at a content index below count(); null elsewhere.
    QWidget* widgetAt(int index) const;
    // As wide as the widest item needs beside the scroll bar: the list scrolls up and down only,
    // so a narrower list would cut its items' sides.
    QSize minimumSizeHint() const override;
    // Scrolls the list so that one of its items shows: with its top at the top of the view, or
    // by as little as brings it whole into view. A hidden list does it when it next shows, once
    // its items have their places.
    void scrollToWidget(QWidget* widget, bool atTop);
    // Shows the list from its first item.
    void scrollToTop();

signals:
    void scrolled(double position);
    void resized(QSize size);

public slots:
    void onSliderValueChanged(int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Items deleted from elsewhere have left the layout; drops them so that item and layout
    // indices agree again. Costs nothing while no item was deleted, so that a long list is
    // built in time linear in its length.
    void forgetDeletedItems();
    void scrollToPending();

    Ui::ScrollWidget* ui;
    QVBoxLayout* contentLayout;
    QVector<QPointer<QWidget>> items;
    int itemCount = 0;
    QSpacerItem* trailingSpacer;
    QPointer<QWidget> pendingScroll;
    bool pendingAtTop = false;
};

// Many rows built in one go, without a return to the event loop. Every new widget posts events
// for itself, and Qt compares each event posted for a widget with every event still waiting in
// the thread, so such a build grows with the square of its rows. Delivering the waiting events
// every few rows keeps it linear; what is queued for the thread then runs at that point, as it
// would in a nested event loop.
class RowBatch {
public:
    // Before each row, or each record that makes rows.
    void nextRow();

private:
    int sinceDelivery = 0;
};

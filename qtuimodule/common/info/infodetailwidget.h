#pragma once

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class InfoDetailWidget;
}

// One key/value line of the Info tab's detail panel. Both texts are shown as they come: no
// dictionary, no markup.
class InfoDetailWidget : public QWidget
{
public:
    static InfoDetailWidget* create(const QString& key, const QString& value, QWidget* parent);
    ~InfoDetailWidget() override;

    void setStretch(int keyStretch, int valueStretch);

private:
    explicit InfoDetailWidget(QWidget* parent);
    void keepWholeWords();

    std::unique_ptr<Ui::InfoDetailWidget> ui;
};

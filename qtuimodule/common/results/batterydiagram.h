#pragma once

#include <QWidget>

#include <string>
#include <vector>

namespace Ui {
class BatteryDiagram;
}

// The chart of a battery test run: the battery level (green, left scale) and the measured
// performance (blue, right scale) over the run's 28 minutes. The chart is drawn into a picture
// of the drawing area's size whenever the size or the data change.
class BatteryDiagram : public QWidget
{
    Q_OBJECT
public:
    explicit BatteryDiagram(QWidget* parent = nullptr);
    ~BatteryDiagram() override;

    // Both series hold decimal numbers written with "."; the battery series sets the number
    // of points, the battery level running from 0 (empty) to 1 (full).
    void setData(const std::vector<std::string>& performance, const std::vector<std::string>& battery);

signals:
    void diagramCloseClicked();

public slots:
    void localize();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void redraw();

    Ui::BatteryDiagram* ui;
    std::vector<std::string> performanceSeries;
    std::vector<std::string> batterySeries;
    // The series read as numbers, once per setData.
    std::vector<double> performanceValues;
    std::vector<double> batteryValues;
};

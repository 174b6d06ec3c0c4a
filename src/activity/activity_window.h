#pragma once

#include "activity/activity_figures.h"
#include "ui/secondary_window.h"

class QCategoryAxis;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace nolt {

// "Activity": the key checks of a program or of one key per day, stacked by result, with the new machines as
// a line; beside it the busiest keys of the range.
class ActivityWindow final : public SecondaryWindow
{
    Q_OBJECT
public:
    struct Controls
    {
        QLabel* scope;          // activityScope: what the figures are of
        QComboBox* range;       // activityRange: 30, 90 or 365 days
        QChartView* chart;      // activityChart
        QLabel* day;            // activityDay: the figures of the day under the mouse
        QTreeWidget* busiest;   // activityBusiest: User, Key, Checks
        QPushButton* saveImage; // activitySaveImage
        QPushButton* saveCsv;   // activitySaveCsv
        QPushButton* close;     // activityClose
    };
    static constexpr int kRanges[] = {30, 90, 365};

    explicit ActivityWindow(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }

    // The days of the range chosen in the list.
    int rangeDays() const;
    void setScope(const QString& text);
    // Draws the figures and lists their busiest keys.
    void showFigures(ActivityFigures figures);
    const ActivityFigures& figures() const { return m_figures; }
    // The chart as the author sees it, for a PNG.
    QImage chartImage() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void draw();
    QCategoryAxis* dayAxis() const;
    void fitToFont();
    void showDay(int day);

    Controls m_ui{};
    ActivityFigures m_figures;
};

} // namespace nolt

/*
 * Builds the Activity window, keeps the last figures it was given, and redraws its chart from them
 * whenever they, the font or the palette change. showFigures stores the figures, fills the busiest
 * list and calls draw, which builds a fresh chart each time (stacked bars per result, a line of
 * new machines, a day axis and two count axes) and swaps it into the view. Hovering a bar or a
 * point turns its x into a day index and writes that day's description below the chart. fitToFont
 * sizes the list columns and the chart's minimum from sample text, so the layout stays readable at
 * any font size.
 */
#include "activity/activity_window.h"

#include "ui/widget_factory.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QEvent>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace nolt {

ActivityWindow::ActivityWindow(QWidget* parent)
    : SecondaryWindow(QStringLiteral("Activity"), QSize(920, 450), Frame::CloseBox, parent)
{
    setObjectName(QStringLiteral("activityWindow"));
    m_ui.scope = new QLabel;
    m_ui.scope->setObjectName(QStringLiteral("activityScope"));
    m_ui.range = new QComboBox;
    m_ui.range->setObjectName(QStringLiteral("activityRange"));
    // Each entry keeps its number of days as item data, which rangeDays returns; the first entry
    // is the one selected at start.
    for (int days : kRanges)
        m_ui.range->addItem(QStringLiteral("Last %1 days").arg(days), days);
    m_ui.chart = new QChartView;
    m_ui.chart->setObjectName(QStringLiteral("activityChart"));
    m_ui.chart->setRenderHint(QPainter::Antialiasing);
    m_ui.chart->setAccessibleName(QStringLiteral("Key checks per day"));
    m_ui.chart->viewport()->setAccessibleName(QStringLiteral("Key checks per day"));
    m_ui.day = new QLabel;
    m_ui.day->setObjectName(QStringLiteral("activityDay"));
    m_ui.day->setWordWrap(true);
    // Room for a day with every result: three lines of this width hold it at any font.
    keepRoomFor(*m_ui.day,
                QStringLiteral("10/04/24: 12345 checks (ok 12000, expired 300, keyBanned 45, userBanned 12,"),
                3);
    m_ui.busiest = columnList({"User", "Key", "Checks"}, {90, 150, 50}, QStringLiteral("activityBusiest"));
    // Called after the list and the chart exist, since it sizes both.
    fitToFont();
    m_ui.saveImage = button(QStringLiteral("Save as &PNG..."), QStringLiteral("activitySaveImage"));
    m_ui.saveCsv = button(QStringLiteral("Save as C&SV..."), QStringLiteral("activitySaveCsv"));
    m_ui.close = button(QStringLiteral("&Close"), QStringLiteral("activityClose"));
    setCancelButton(*m_ui.close);

    auto* top = new QHBoxLayout;
    top->addWidget(m_ui.scope, 1);
    auto* rangeLabel = new QLabel(QStringLiteral("&Range:"));
    rangeLabel->setBuddy(m_ui.range);
    top->addWidget(rangeLabel);
    top->addWidget(m_ui.range);

    auto* middle = new QHBoxLayout;
    middle->addWidget(m_ui.chart, 1);
    middle->addWidget(framed(QStringLiteral("Busiest Keys"), m_ui.busiest));

    auto* layout = new QVBoxLayout(this);
    compact(*layout, 4, 3);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addWidget(m_ui.day);
    layout->addLayout(row({m_ui.saveImage, m_ui.saveCsv, m_ui.close}, true));
    // An empty set of figures draws a chart with no days, so the view holds a chart before the
    // first answer.
    showFigures(ActivityFigures{});
    fitToLayout();
}

int ActivityWindow::rangeDays() const
{
    return m_ui.range->currentData().toInt();
}

void ActivityWindow::setScope(const QString& text)
{
    m_ui.scope->setText(text);
}

void ActivityWindow::showFigures(ActivityFigures figures)
{
    // Kept for describeDay on hover and for the CSV and image saves, which read these figures
    // rather than asking again.
    m_figures = std::move(figures);
    m_ui.busiest->clear();
    QList<QTreeWidgetItem*> items;
    for (const ActivityFigures::Key& key : m_figures.busiest)
        items.append(new QTreeWidgetItem(QStringList{key.name, key.key, QString::number(key.checks)}));
    m_ui.busiest->addTopLevelItems(items);
    // The day text described the previous figures, so it is cleared until the mouse passes over a
    // day.
    m_ui.day->clear();
    draw();
}

void ActivityWindow::fitToFont()
{
    // Room for a usual name, key and count at the window's font, beside a chart that takes the rest; longer
    // ones scroll.
    QTreeWidget& list = *m_ui.busiest;
    const QFontMetrics metrics(list.font());
    const QString samples[] = {QStringLiteral("Alexandra R."), QStringLiteral("AAAA-BBBB-CCCC-DDDD"),
                               QStringLiteral("1234567")};
    int width = 0;
    for (int column = 0; column < 3; ++column) {
        // A column gets the wider of its sample and its header, plus one line height as padding.
        const int wanted = std::max(metrics.horizontalAdvance(samples[column]),
                                    metrics.horizontalAdvance(list.headerItem()->text(column))) +
                           metrics.height();
        // Widths only grow here: a column already wider is kept.
        list.setColumnWidth(column, std::max(list.columnWidth(column), wanted));
        width += list.columnWidth(column);
    }
    // The list's minimum width is its columns plus both frame edges and a scroll bar, so no column
    // is cut when the list scrolls.
    list.setMinimumWidth(width + 2 * list.frameWidth() +
                         list.style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // The plot keeps room for its dates, and the legend for its names, whatever the font.
    const QFontMetrics chart(m_ui.chart->font());
    // 64 digit widths and 18 lines leave room for the date labels and the legend names.
    m_ui.chart->setMinimumSize(chart.horizontalAdvance(QLatin1Char('0')) * 64, chart.height() * 18);
}

void ActivityWindow::changeEvent(QEvent* event)
{
    // m_ui starts zeroed, so these null checks cover font and palette changes that arrive before
    // the constructor has created the controls.
    if (event->type() == QEvent::FontChange && m_ui.busiest && m_ui.chart)
        fitToFont();
    SecondaryWindow::changeEvent(event);
    // The bars of ok take the palette's highlight, and the chart's text the palette's own colours.
    if (event->type() == QEvent::PaletteChange && m_ui.chart)
        draw();
}

QCategoryAxis* ActivityWindow::dayAxis() const
{
    const ActivityFigures& f = m_figures;
    // Days along the bottom, named at the start of each month (each week for a short range): a label per
    // day would not fit a year.
    auto* days = new QCategoryAxis;
    days->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // Bar d is centred on value d, so the axis runs half a day past each end; std::max keeps a
    // valid range when there are no days.
    days->setRange(-0.5, std::max(f.days, 1) - 0.5);
    for (int d = 0; d < f.days; ++d) {
        const QString text = dayText(f.firstDay + d);
        // Ranges of up to 31 days label every seventh day from the first; longer ones label days
        // whose "dd" part of MM/dd/yy is 01, so 90 days from 03/15 are labelled 04/01, 05/01 and
        // 06/01.
        const bool mark = f.days <= 31 ? d % 7 == 0 : text.mid(3, 2) == QLatin1String("01");
        if (mark)
            days->append(text, d);
    }
    days->setLabelsColor(palette().color(QPalette::Text));
    days->setGridLineVisible(false);
    return days;
}

void ActivityWindow::draw()
{
    const ActivityFigures& f = m_figures;
    auto* chart = new QChart;
    // Beside the plot, where each result's name has room to be read whole.
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setBackgroundBrush(palette().base());
    chart->setTitleBrush(palette().text());
    chart->legend()->setLabelColor(palette().color(QPalette::Text));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setMargins(QMargins(2, 2, 2, 2));

    auto* bars = new QStackedBarSeries;
    // Full width, so adjacent days' bars touch and a year of them still reads as a surface.
    bars->setBarWidth(1.0);
    for (qsizetype r = 0; r < f.results.size(); ++r) {
        auto* set = new QBarSet(f.results[r]);
        const QColor colour = resultColour(f.results[r], palette());
        set->setBrush(QBrush(colour, resultPattern(f.results[r])));
        // A zero-width pen is cosmetic: the outline stays one pixel in the bar's own colour.
        set->setPen(QPen(colour, 0));
        QList<qreal> values;
        values.reserve(f.days);
        for (qint64 n : f.counts[static_cast<std::size_t>(r)])
            values.append(static_cast<qreal>(n));
        set->append(values);
        // The bar index is the day index, since each set's values start at day 0.
        connect(set, &QBarSet::hovered, this, [this](bool over, int day) {
            if (over)
                showDay(day);
        });
        bars->append(set);
    }
    chart->addSeries(bars);

    auto* machines = new QLineSeries;
    machines->setName(QStringLiteral("New machines"));
    machines->setPen(QPen(palette().color(QPalette::Text), 2));
    QList<QPointF> points;
    points.reserve(f.days);
    for (int d = 0; d < f.days; ++d)
        points.append(QPointF(d, static_cast<qreal>(f.newMachines[static_cast<std::size_t>(d)])));
    machines->replace(points);
    connect(machines, &QLineSeries::hovered, this, [this](const QPointF& at, bool over) {
        if (over)
            showDay(static_cast<int>(at.x() + 0.5));
    });
    chart->addSeries(machines);

    QCategoryAxis* days = dayAxis();
    // Both maxima start at 1, so a range with no checks or no new machines still has an axis with
    // some span.
    qint64 most = 1;
    qint64 mostMachines = 1;
    for (int d = 0; d < f.days; ++d) {
        most = std::max(most, f.checksOn(d));
        mostMachines = std::max(mostMachines, f.newMachines[static_cast<std::size_t>(d)]);
    }
    auto* checks = new QValueAxis;
    checks->setTitleText(QStringLiteral("Checks"));
    checks->setRange(0, static_cast<qreal>(most));
    checks->setLabelFormat(QStringLiteral("%d"));
    checks->applyNiceNumbers();
    auto* newOnes = new QValueAxis;
    newOnes->setTitleText(QStringLiteral("New machines"));
    newOnes->setRange(0, static_cast<qreal>(mostMachines));
    newOnes->setLabelFormat(QStringLiteral("%d"));
    newOnes->applyNiceNumbers();
    // Both value axes follow the palette; the day axis was coloured in dayAxis.
    for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(checks), static_cast<QAbstractAxis*>(newOnes)}) {
        axis->setLabelsColor(palette().color(QPalette::Text));
        axis->setTitleBrush(palette().text());
        axis->setGridLineColor(gridColour(palette()));
    }
    chart->addAxis(days, Qt::AlignBottom);
    chart->addAxis(checks, Qt::AlignLeft);
    chart->addAxis(newOnes, Qt::AlignRight);
    // Bars count against the left axis and the line against the right, so machines stay visible
    // beside far larger check counts.
    bars->attachAxis(days);
    bars->attachAxis(checks);
    machines->attachAxis(days);
    machines->attachAxis(newOnes);

    // The view does not delete the chart it replaces, so the old one is deleted here, after the
    // new one is in place.
    QChart* old = m_ui.chart->chart();
    m_ui.chart->setChart(chart);
    delete old;
}

void ActivityWindow::showDay(int day)
{
    if (day >= 0 && day < m_figures.days)
        m_ui.day->setText(m_figures.describeDay(day));
}

QImage ActivityWindow::chartImage() const
{
    // The view is grabbed at its current size, with the palette and hover state as shown.
    return m_ui.chart->grab().toImage();
}

} // namespace nolt

/*
 * Builds the Import Results window: a wrapping summary label above a four-column list of rows,
 * with a Close button in its own row at the bottom.
 */
#include "data/import_results_window.h"

#include "ui/widget_factory.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace nolt {

ImportResultsWindow::ImportResultsWindow(QWidget* parent)
    : SecondaryWindow(QStringLiteral("Import Results"), QSize(600, 340), Frame::CloseBox, parent)
{
    setObjectName(QStringLiteral("importResultsWindow"));
    m_ui.summary = new QLabel;
    m_ui.summary->setObjectName(QStringLiteral("importSummary"));
    m_ui.summary->setWordWrap(true);
    m_ui.rows = columnList({"Line", "Name", "Key", "Result"}, {45, 130, 130, 270},
                           QStringLiteral("importResults"), Grid::Lines);
    m_ui.close = button(QStringLiteral("&Close"), QStringLiteral("importResultsClose"));

    auto* layout = new QVBoxLayout(this);
    compact(*layout, 4, 4);
    layout->addWidget(m_ui.summary);
    // Stretch factor 1 gives the list all the height that the label and the button row leave over.
    layout->addWidget(m_ui.rows, 1);
    layout->addLayout(row({m_ui.close}, true));
    fitToLayout();
}

} // namespace nolt

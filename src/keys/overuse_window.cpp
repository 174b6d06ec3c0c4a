/*
 * Builds the overuse window's controls and lays them out. A Search box holds the minimum count and
 * its two buttons, a Results list takes the spare height, and a row below holds Select and Cancel.
 * Cancel is registered as the window's cancel button. The controls are only created here;
 * OveruseSearch connects them.
 */
#include "keys/overuse_window.h"

#include "ui/widget_factory.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace nolt {

OveruseWindow::OveruseWindow(QWidget* parent)
    : SecondaryWindow(QStringLiteral("Search Key Overuse"), QSize(514, 243), Frame::CloseBox, parent)
{
    setObjectName(QStringLiteral("overuseWindow"));
    // Kept above the other windows without making it modal.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_ui.minimum = new QSpinBox;
    m_ui.minimum->setObjectName(QStringLiteral("overuseMinimum"));
    // The minimum runs from 1 to 5000 IPs and starts at 5.
    m_ui.minimum->setRange(1, 5000);
    m_ui.minimum->setValue(5);
    m_ui.search = button(QStringLiteral("&Search"), QStringLiteral("overuseSearch"));
    m_ui.clear = button(QStringLiteral("C&lear"), QStringLiteral("overuseClear"));
    // Column widths follow the headers: 95 for the name, 185 for the key and 40 for the IP count.
    m_ui.results = columnList({"User's Name", "Key", "IPs"}, {95, 185, 40}, QStringLiteral("overuseResults"),
                              Grid::Lines);
    m_ui.select = button(QStringLiteral("S&elect"), QStringLiteral("overuseSelect"));
    m_ui.cancel = button(QStringLiteral("&Cancel"), QStringLiteral("overuseCancel"));
    setCancelButton(*m_ui.cancel);

    auto* search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("Find keys with at least this many IPs:")));
    search->addWidget(m_ui.minimum);
    search->addStretch();
    search->addWidget(m_ui.search);
    search->addWidget(m_ui.clear);

    auto* layout = new QVBoxLayout(this);
    compact(*layout, 4, 3);
    layout->addWidget(framed(QStringLiteral("Search"), search));
    // Stretch 1 means only the results grow when the window is resized.
    layout->addWidget(framed(QStringLiteral("Results"), m_ui.results), 1);
    layout->addLayout(row({m_ui.select, m_ui.cancel}, true));
    fitToLayout();
}

} // namespace nolt

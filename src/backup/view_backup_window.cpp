/*
 * Builds the read-only "View Backup" window: three header labels (creator, date, version) above a
 * tab widget of five record lists (programs, email templates, users, keys, IPs), with Export Tab
 * and Close buttons below. Every pointer in m_ui is filled in the constructor, before anything can
 * read it through ui(). The users list starts with one column per protocol user field, and
 * setUserColumns can later replace these with any chosen fields of kUserFields, taking captions
 * and widths from that table.
 */
#include "backup/view_backup_window.h"

#include "service/user_fields.h"
#include "ui/widget_factory.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace nolt {

namespace {

QLabel* headerText(const QString& objectName)
{
    auto* label = new QLabel;
    label->setObjectName(objectName);
    // A minimum width of 1 overrides the label's text-based minimum size hint, so a long creator
    // or version string cannot force the window wider than its layout allows.
    label->setMinimumWidth(1);
    return label;
}

QTreeWidget* recordList(const QStringList& headers, const QList<int>& widths, const QString& objectName)
{
    QTreeWidget* tree = columnList(headers, widths, objectName);
    // No edit triggers keep every record list read-only, so a double click or key press never
    // opens an editor on a cell.
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return tree;
}

// The users' columns: these fields of the user record (kUserFields), captioned from the table.
QStringList userCaptions(const QList<qsizetype>& fields)
{
    QStringList captions;
    for (const qsizetype i : fields) {
        // Each index is used unchecked, so it must be below the size of kUserFields. A field with
        // a column caption uses it; one whose column is null falls back to its general caption.
        const UserField& field = kUserFields[std::size_t(i)];
        captions << QString::fromLatin1(field.column ? field.column : field.caption);
    }
    return captions;
}

// Widths come in the same order as the captions from userCaptions, so column c gets the width of
// fields[c].
QList<int> userWidths(const QList<qsizetype>& fields)
{
    QList<int> widths;
    for (const qsizetype i : fields)
        widths << kUserFields[std::size_t(i)].columnWidth;
    return widths;
}

// The indices 0 to kProtocolUserFields - 1 in order: with a count of 3 this gives {0, 1, 2}.
QList<qsizetype> protocolUserFields()
{
    QList<qsizetype> fields;
    for (std::size_t i = 0; i < kProtocolUserFields; ++i)
        fields << qsizetype(i);
    return fields;
}

} // namespace

// Can be called again for each backup shown; the header labels are rebuilt from the given fields
// each time.
void ViewBackupWindow::setUserColumns(const QList<qsizetype>& fields)
{
    const QList<int> widths = userWidths(fields);
    // The count is set before the labels, so a shorter field list drops the extra columns instead
    // of leaving stale ones.
    m_ui.users->setColumnCount(int(fields.size()));
    m_ui.users->setHeaderLabels(userCaptions(fields));
    // Widths only grow. A column already 120 wide with a table width of 100 stays at 120, so a
    // width the author widened survives a later call.
    for (qsizetype c = 0; c < widths.size(); ++c)
        if (m_ui.users->columnWidth(int(c)) < widths[c])
            m_ui.users->setColumnWidth(int(c), widths[c]);
}

ViewBackupWindow::ViewBackupWindow(QWidget* parent)
    : SecondaryWindow(QStringLiteral("View Backup"), QSize(559, 350), Frame::CloseBox, parent)
{
    setObjectName(QStringLiteral("viewBackupWindow"));
    m_ui.creator = headerText(QStringLiteral("backupCreator"));
    m_ui.date = headerText(QStringLiteral("backupDate"));
    m_ui.version = headerText(QStringLiteral("backupVersion"));
    keepRoomFor(*m_ui.creator, QStringLiteral("firstname.lastname@example.com"));
    keepRoomFor(*m_ui.date, QStringLiteral("00/00/00"));
    m_ui.programs = recordList({"Program Name", "Ban"}, {150, 100}, QStringLiteral("backupPrograms"));
    m_ui.templates = recordList({"Template Name", "Template"}, {120, 315}, QStringLiteral("backupTemplates"));
    // protocolUserFields is called twice so captions and widths are built from the same index
    // list.
    m_ui.users = recordList(userCaptions(protocolUserFields()), userWidths(protocolUserFields()),
                            QStringLiteral("backupUsers"));
    m_ui.keys = recordList({"Key", "Used", "Use Amount", "Count", "Ban", "First IP"},
                           {150, 50, 75, 45, 40, 76}, QStringLiteral("backupKeys"));
    m_ui.ips = recordList({"IP Address", "Win Username", "Ban IP", "Ban Win Username", "Override All"},
                          {100, 100, 52, 110, 73}, QStringLiteral("backupIps"));
    m_ui.tabs = new QTabWidget;
    m_ui.tabs->setObjectName(QStringLiteral("backupTabs"));
    m_ui.tabs->addTab(m_ui.programs, QStringLiteral("Programs"));
    m_ui.tabs->addTab(m_ui.templates, QStringLiteral("Email Templates"));
    m_ui.tabs->addTab(m_ui.users, QStringLiteral("Users"));
    m_ui.tabs->addTab(m_ui.keys, QStringLiteral("Keys"));
    m_ui.tabs->addTab(m_ui.ips, QStringLiteral("IPs"));
    nameTabPages(*m_ui.tabs);
    m_ui.exportTab = button(QStringLiteral("&Export Tab..."), QStringLiteral("backupExport"),
                            QStringLiteral("Save the records of the shown tab as a CSV file"));
    m_ui.close = button(QStringLiteral("&Close"), QStringLiteral("backupClose"));
    setCancelButton(*m_ui.close);

    auto* header = new QHBoxLayout;
    header->addWidget(framed(QStringLiteral("Creator"), m_ui.creator), 2);
    header->addWidget(framed(QStringLiteral("Date"), m_ui.date), 1);
    header->addWidget(framed(QStringLiteral("Nolt System Version"), m_ui.version), 1);
    auto* layout = new QVBoxLayout(this);
    compact(*layout, 4, 3);
    layout->addLayout(header);
    layout->addWidget(framed(QStringLiteral("Backup Viewer"), m_ui.tabs), 1);
    layout->addLayout(row({m_ui.exportTab, m_ui.close}, true));
    fitToLayout();
}

} // namespace nolt

#pragma once

#include "activity/activity_figures.h"
#include "ui/secondary_window.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace nolt {

// "Expiring Keys": the program's keys that end within a few days, or ended as recently, soonest first.
class ExpiringWindow final : public SecondaryWindow
{
    Q_OBJECT
public:
    struct Controls
    {
        QComboBox* range;   // expiringRange: 7, 30 or 90 days
        QLabel* summary;    // expiringSummary
        QTreeWidget* keys;  // expiringKeys: User, Key, Expires, Days Left (sortable)
        QPushButton* write; // expiringWrite
        QPushButton* close; // expiringClose
    };
    enum Column
    {
        User,
        Key,
        Expires,
        DaysLeft
    };
    static constexpr int kRanges[] = {7, 30, 90};

    explicit ExpiringWindow(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }

    int rangeDays() const;
    // Lists keys, days left counted from now (seconds since 1970).
    void setKeys(const QList<ExpiringKey>& keys, qint64 now);
    // The users listed, each once, in the list's order.
    QStringList users() const;

private:
    Controls m_ui{};
};

} // namespace nolt

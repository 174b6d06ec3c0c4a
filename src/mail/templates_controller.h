#pragma once

#include "mail/mail_frame.h"
#include <QObject>

class QPoint;

namespace nolt {

class Console;
class EmailTemplatesWindow;

// The "Email Templates" window: the account's templates kept on the server, opened from the composer.
class TemplatesController final : public QObject
{
    Q_OBJECT
public:
    TemplatesController(Console& console, const MailFrame& frame, QObject* parent = nullptr);

public slots:
    // The composer's "Templates" button.
    void open();

private:
    bool loadTemplates();
    void templateSelected();
    void save();
    void add();
    void rename();
    void remove();
    void select();
    void close();
    void showPlaceholderMenu(const QPoint& pos);
    // After a successful add, rename or delete.
    void reload();

    EmailTemplatesWindow& window() const;
    qint64 selectedId() const;
    QString selectedName() const;

    Console& m_console;
    MailFrame m_frame;
};

} // namespace nolt

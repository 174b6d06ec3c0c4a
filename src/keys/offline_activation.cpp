/*
 * Connects the key menu's Offline Activation action to a modal window for the selected key. On
 * Save, it asks the server to sign a license and writes the answer body after its first line to a
 * file the author picks. The window deletes itself when closed, and save only runs from its button
 * while it is open. The file path is asked for before the request goes out.
 */
#include "keys/offline_activation.h"

#include "common/csv.h"
#include "keys/key_area.h"
#include "keys/offline_activation_window.h"
#include "keys/reg_keys_tab.h"
#include "ui/console.h"
#include "ui/main_frame.h"
#include "ui/prompts.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>

namespace nolt {

OfflineActivation::OfflineActivation(Console& console, const KeysFrame& frame, KeyArea& keys, QObject* parent)
    : QObject(parent), m_console(console), m_frame(frame), m_keys(keys)
{
    connect(frame.regKeys.keyMenu().offlineActivation, &QAction::triggered, this, &OfflineActivation::open);
}

void OfflineActivation::open()
{
    const QString key = m_keys.selectedKey();
    // Nothing opens when no key is selected or when the service does not offer leases.
    if (key.isEmpty() || !m_console.service().offersLeases())
        return;
    // Modal: the key it names stays the selected one while the window is open.
    auto* window = new OfflineActivationWindow(key, &m_frame.main.widget());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setModal(true);
    // The connection hangs on the window's own Save button, so it goes away with the window when
    // it is deleted on close.
    connect(window->ui().save, &QPushButton::clicked, this, [this, window] { save(*window); });
    window->show();
}

void OfflineActivation::save(OfflineActivationWindow& window)
{
    Prompts& prompts = m_console.prompts();
    const QString code = window.ui().requestCode->text().trimmed();
    if (code.isEmpty()) {
        prompts.message(QStringLiteral("Please paste the machine's request code."), Icon::Error);
        return;
    }
    // The place first: a license the server signed and recorded is never dropped for want of a file.
    const QString path = prompts.saveFile(QStringLiteral("Save License"),
                                          QStringLiteral("License Files (*.license)|*.license"));
    // Cancelling the file dialog ends Save with nothing sent and the window still open.
    if (path.isEmpty())
        return;
    const Answer answer = m_console.service().send(
        cmd::activateOffline,
        {m_keys.programId(), m_keys.clientId(), window.ui().key->text(), code, window.untilSeconds()});
    if (!acceptAnswer(prompts, answer,
                      QStringLiteral("The server did not sign a license for this key. A banned or expired "
                                     "key gets none."),
                      QStringLiteral("An error occured while making the license.")))
        return;
    // After the status line, the answer is the license file byte for byte.
    const QByteArray license = answer.body.mid(answer.body.indexOf('\n') + 1);
    QString error;
    if (!csv::saveFile(path, license, &error)) {
        prompts.message(QStringLiteral("The file could not be written: ") + error, Icon::Error);
        return;
    }
    m_frame.main.setStatus(QStringLiteral("License Saved."));
    // Only a written file closes the window; after any error it stays open with the request code
    // still in it.
    window.close();
}

} // namespace nolt

/*
 * Builds the Integration dialog. It shows the server's public key and the given key ID in
 * read-only line edits. It also has two read-only, monospaced, unwrapped code views, filled by
 * integrationSnippetC and integrationSnippetPython from the same details. Three Copy buttons each
 * put one source widget's text on the clipboard. Everything sits in a seven-row grid, with the
 * code views spanning all three columns and Close at the bottom right.
 */
#include "app/integration_window.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace nolt {
namespace {

// The lambda checks the source's type at each click, so one helper serves both line edits and
// plain-text views; for any other widget a click does nothing. The source is also the connection's
// context object, so the connection ends when the source is destroyed.
QPushButton* copyButton(const QString& name, QWidget* source)
{
    auto* button = new QPushButton(QStringLiteral("Copy"));
    button->setObjectName(name);
    QObject::connect(button, &QPushButton::clicked, source, [source] {
        if (auto* line = qobject_cast<QLineEdit*>(source))
            QGuiApplication::clipboard()->setText(line->text());
        else if (auto* text = qobject_cast<QPlainTextEdit*>(source))
            QGuiApplication::clipboard()->setText(text->toPlainText());
    });
    return button;
}

QPlainTextEdit* codeView(const QString& name, const QString& text)
{
    auto* view = new QPlainTextEdit(text);
    view->setObjectName(name);
    view->setReadOnly(true);
    // No wrapping keeps each code line on one screen line as it would be pasted; copying takes the
    // whole text either way.
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return view;
}

} // namespace

IntegrationWindow::IntegrationWindow(const IntegrationDetails& details, const QString& keyId, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Integration"));
    setObjectName(QStringLiteral("integrationWindow"));
    m_ui.publicKey = new QLineEdit(details.publicKey);
    m_ui.publicKey->setObjectName(QStringLiteral("integrationPublicKey"));
    m_ui.publicKey->setReadOnly(true);
    m_ui.keyId = new QLineEdit(keyId);
    m_ui.keyId->setObjectName(QStringLiteral("integrationKeyId"));
    m_ui.keyId->setReadOnly(true);
    m_ui.c = codeView(QStringLiteral("integrationC"), integrationSnippetC(details));
    m_ui.python = codeView(QStringLiteral("integrationPython"), integrationSnippetPython(details));
    m_ui.copyKey = copyButton(QStringLiteral("copyPublicKey"), m_ui.publicKey);
    m_ui.copyC = copyButton(QStringLiteral("copyC"), m_ui.c);
    m_ui.copyPython = copyButton(QStringLiteral("copyPython"), m_ui.python);
    m_ui.close = new QPushButton(QStringLiteral("&Close"));
    m_ui.close->setObjectName(QStringLiteral("integrationClose"));
    // Close only closes the dialog; no result is set.
    connect(m_ui.close, &QPushButton::clicked, this, &QDialog::close);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Public key:")), 0, 0);
    grid->addWidget(m_ui.publicKey, 0, 1);
    grid->addWidget(m_ui.copyKey, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Key ID:")), 1, 0);
    grid->addWidget(m_ui.keyId, 1, 1);
    // The section labels span two columns, leaving column 2 free for their Copy buttons.
    grid->addWidget(new QLabel(QStringLiteral("C (libnoltcheck):")), 2, 0, 1, 2);
    grid->addWidget(m_ui.copyC, 2, 2);
    // The code views span all three columns so the snippets get the dialog's full width.
    grid->addWidget(m_ui.c, 3, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Python (noltcheck):")), 4, 0, 1, 2);
    grid->addWidget(m_ui.copyPython, 4, 2);
    grid->addWidget(m_ui.python, 5, 0, 1, 3);
    grid->addWidget(m_ui.close, 6, 2);
    resize(640, 560);
}

} // namespace nolt

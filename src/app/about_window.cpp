/*
 * Builds the About/Credits window, which has a white background. It shows the logo from the
 * compiled-in resources, a read-only text assembled by aboutText, and a Close button that is also
 * registered as the cancel button. aboutText joins its lines with carriage returns. The
 * constructor turns them into newlines before handing the text to the plain-text editor, so the
 * returned text and the shown text differ only in their line separators.
 */
#include "app/about_window.h"

#include "common/session.h"
#include "ui/widget_factory.h"

#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The logo is compiled into the static GUI library; its initialiser must be pulled in explicitly.
static void initNoltResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace nolt {

namespace {

constexpr auto kMakerLine = "Made by the Nolt System team";
const char* const kCredits[] = {
    "User interface: Qt 6",
    "Password storage: QtKeychain",
    "Transfers: libcurl",
    "Digests: MD5 (RFC 1321)",
};

} // namespace

QString AboutWindow::aboutText()
{
    // The two empty strings become two blank lines before "Credits:" once joined. The result is
    // the title line, the maker line, the build line and the protocol line, two blank lines,
    // "Credits:", then one line per entry of kCredits.
    QStringList lines{QStringLiteral("%1 (Version: %2)").arg(programTitle(), productVersion()),
                      QString::fromLatin1(kMakerLine),
                      QStringLiteral("(Build: %1)").arg(kBuildNumber),
                      QStringLiteral("Protocol version (as backups carry it): %1").arg(programVersion()),
                      QString(),
                      QString(),
                      QStringLiteral("Credits:")};
    for (const char* credit : kCredits)
        lines << QString::fromLatin1(credit);
    return lines.join(QLatin1Char('\r'));
}

AboutWindow::AboutWindow(QWidget* parent)
    : SecondaryWindow(QStringLiteral("Nolt System - About/Credits"), QSize(411, 379), Frame::CloseBox, parent)
{
    setObjectName(QStringLiteral("aboutWindow"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    // Must run before the QPixmap below reads ":/nolt/logo.png"; without it that resource path
    // finds nothing and the label gets no picture.
    initNoltResources();
    m_ui.logo = new QLabel;
    m_ui.logo->setObjectName(QStringLiteral("aboutLogo"));
    m_ui.logo->setPixmap(QPixmap(QStringLiteral(":/nolt/logo.png")));
    m_ui.logo->setFixedSize(401, 104);
    m_ui.text = new QPlainTextEdit;
    m_ui.text->setObjectName(QStringLiteral("aboutText"));
    m_ui.text->setReadOnly(true);
    m_ui.text->setAccessibleName(QStringLiteral("About"));
    // aboutText separates lines with '\r'; each is swapped for '\n' here so every entry shows on
    // its own line in the editor.
    m_ui.text->setPlainText(aboutText().replace(QLatin1Char('\r'), QLatin1Char('\n')));
    m_ui.close = button(QStringLiteral("&Close"), QStringLiteral("aboutClose"));
    setCancelButton(*m_ui.close);

    auto* layout = new QVBoxLayout(this);
    compact(*layout, 5, 5);
    layout->addWidget(m_ui.logo);
    // Stretch factor 1 gives the text all spare height, while the logo keeps its fixed 401 x 104.
    layout->addWidget(m_ui.text, 1);
    layout->addLayout(row({m_ui.close}, true));
    fitToLayout();
}

} // namespace nolt

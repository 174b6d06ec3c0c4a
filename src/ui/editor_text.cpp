/*
 * Converts between the editors' LF line breaks and the console's CR-only lines; CRLF is folded
 * first so it becomes one break, not two.
 */
#include "ui/editor_text.h"

#include <QPlainTextEdit>

namespace nolt {

QString editorText(const QPlainTextEdit& editor)
{
    QString text = editor.toPlainText();
    text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return text;
}

void setEditorText(QPlainTextEdit& editor, const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    editor.setPlainText(shown);
}

} // namespace nolt

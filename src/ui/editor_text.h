#pragma once

#include <QString>

class QPlainTextEdit;

namespace nolt {

// A multi-line editor's text with one CR per line break (the console's line model), and back: the editors
// keep their line breaks as LF.
QString editorText(const QPlainTextEdit& editor);
void setEditorText(QPlainTextEdit& editor, const QString& text);

} // namespace nolt

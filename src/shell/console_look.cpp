/*
 * Sets the application-wide font to the current default family at 8 points.
 */
#include "shell/console_look.h"

#include <QApplication>
#include <QFont>

namespace nolt {

void applyConsoleLook(QApplication& app)
{
    QFont font = QApplication::font();
    font.setPointSize(8);
    app.setFont(font);
}

} // namespace nolt

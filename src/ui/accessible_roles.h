#pragma once

class QLabel;
class QString;
class QWidget;

namespace nolt {

// Roles that Qt cannot tell from the widget classes: the hyperlink-style labels are links (named by their
// caption, pressed through the press action), and the secondary windows, plain QWidgets to Qt, are dialogs.
// Idempotent; call it before the first window or link exists, since Qt keeps an interface once made.
void installAccessibleRoles();

void markAsLink(QLabel& label, const QString& caption);
bool isLink(const QWidget& widget);

} // namespace nolt

#pragma once

class QApplication;

namespace nolt {

// The windows have small fixed client sizes: a compact 8-point font keeps every caption inside them.
// Called by main() and by the screenshot tool before any window is built.
void applyConsoleLook(QApplication& app);

} // namespace nolt

#pragma once

#include "keys/keys_frame.h"

#include <QObject>

namespace nolt {

class Console;
class KeyArea;
class OveruseWindow;

// "Search Key Overuse": keys of the chosen program with at least a given number of IP records, filtered by
// the user search text, and Select, which jumps to the user and the key in the main window.
class OveruseSearch final : public QObject
{
    Q_OBJECT
public:
    OveruseSearch(Console& console, const KeysFrame& frame, KeyArea& keys, QObject* parent = nullptr);

    void open();

private:
    void search();
    void select();
    OveruseWindow& window() const;

    Console& m_console;
    KeysFrame m_frame;
    KeyArea& m_keys;
};

} // namespace nolt

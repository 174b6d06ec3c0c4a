#pragma once

#include "keys/keys_frame.h"

#include <QObject>

namespace nolt {

class Console;
class KeyArea;
class OfflineActivationWindow;

// "Offline Activation…" of the key list's menu: the server signs a license for the selected key and a
// machine's request code, and the author saves it for that machine (protocol 2).
class OfflineActivation final : public QObject
{
    Q_OBJECT
public:
    OfflineActivation(Console& console, const KeysFrame& frame, KeyArea& keys, QObject* parent = nullptr);

private:
    void open();
    void save(OfflineActivationWindow& window);

    Console& m_console;
    KeysFrame m_frame;
    KeyArea& m_keys;
};

} // namespace nolt

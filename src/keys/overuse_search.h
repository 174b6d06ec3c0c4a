#pragma once

#include <QObject>

namespace nolt {

class Console;
class KeyArea;
class MainWindow;
class OveruseWindow;
template <typename W> class LazyWindow;
class WindowRules;

// "Search Key Overuse": keys of the chosen program with at least a given number of IP records, filtered by
// the user search text, and Select, which jumps to the user and the key in the main window.
class OveruseSearch final : public QObject
{
    Q_OBJECT
public:
    OveruseSearch(Console& console, MainWindow& main, LazyWindow<OveruseWindow>& window, WindowRules& rules,
                  KeyArea& keys, QObject* parent = nullptr);

private:
    void search();
    void select();
    OveruseWindow& window() const;

    Console& m_console;
    MainWindow& m_main;
    LazyWindow<OveruseWindow>& m_window;
    WindowRules& m_rules;
    KeyArea& m_keys;
};

} // namespace nolt

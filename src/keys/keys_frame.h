#pragma once

#include "ui/lazy_window.h"

namespace nolt {

class BanEditorWindow;
class MainFrame;
class OveruseWindow;
class RegKeysTab;
class WindowRules;

// What the keys feature is handed by the composition root: its tab (laid out by the main window), its
// windows (built on first use), the rules windows are shown by, and the main window around the tab.
struct KeysFrame
{
    RegKeysTab& regKeys;
    LazyWindow<BanEditorWindow>& banEditor;
    LazyWindow<OveruseWindow>& overuse;
    WindowRules& rules;
    MainFrame& main;
};

} // namespace nolt

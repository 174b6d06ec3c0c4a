#pragma once

#include "ui/lazy_window.h"

namespace nolt {

class MainFrame;
class NotesWindow;
class ProgramFrame;
class ProgramSettingsWindow;
class UserCopiedWindow;
class UserFormTab;
class UserListPanel;
class WindowRules;

// What the catalogue is handed by the composition root: its panels (laid out by the main window), its
// windows (built on first use), the rules windows are shown by, and the main window around the panels.
struct CatalogueFrame
{
    ProgramFrame& programFrame;
    UserListPanel& userList;
    UserFormTab& userForm;
    LazyWindow<ProgramSettingsWindow>& programSettings;
    LazyWindow<UserCopiedWindow>& userCopied;
    LazyWindow<NotesWindow>& userNotes;
    LazyWindow<NotesWindow>& keyNotes;
    WindowRules& rules;
    MainFrame& main;
};

} // namespace nolt

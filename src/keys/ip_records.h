#pragma once

#include "service/answers.h"

#include <QObject>

#include <optional>
#include <vector>

class QPoint;
class QTreeWidget;

namespace nolt {

class BanEditorWindow;
template <typename W> class LazyWindow;
class Console;
class KeyArea;
class RegKeysTab;
class WindowRules;

// The IP records of the selected key, shown in the main window's IP list and in the "IP and Ban Editor",
// and the editor's Add, Save and Delete.
class IpRecords final : public QObject
{
    Q_OBJECT
public:
    IpRecords(Console& console, KeyArea& keys, RegKeysTab& tab, LazyWindow<BanEditorWindow>& editor,
              WindowRules& rules, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wireEditor(BanEditorWindow& editor);
    BanEditorWindow& editor() const;
    void clear();
    void load();
    void clearEditFields();
    void editorSelectionChanged();
    void openEditor();
    void openFromMainList();
    void closeEditor();
    void addBan();
    void saveBan();
    void deleteFrom(QTreeWidget& list, const QPoint& pos);

    Console& m_console;
    KeyArea& m_keys;
    RegKeysTab& m_tab;
    LazyWindow<BanEditorWindow>& m_editor;
    // The last IP records, for an editor built after they were loaded.
    std::optional<std::vector<IpRecord>> m_ips;
    WindowRules& m_rules;
    // The editor row to select after the next load of the IP records, or -1.
    int m_rememberedRow = -1;
};

} // namespace nolt

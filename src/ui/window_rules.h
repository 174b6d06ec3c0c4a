#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QWidget;

namespace nolt {

class SecondaryWindow;

// How secondary windows open and close: showing one disables its parent; hiding it enables the parent again
// and brings the parent to the front. Windows registered without a parent (the copied-information window
// and the overuse search) leave every other window usable and are only hidden by their close box.
// Every window but the overuse search is owned: by its parent, else by the main window. An owned window is a
// transient of its owner, so the window manager keeps it above the owner (also when a message box closes
// and the owner is raised), gives it no task-bar entry, and it is centred on its owner.
class WindowRules final : public QObject
{
    Q_OBJECT
public:
    // CentreOnOwner also stands for unowned windows other than the screen-centred one: they centre on the
    // main window.
    enum class Placement
    {
        CentreOnOwner,
        CentreOnScreen
    };
    enum class Ownership
    {
        Owned,
        Free
    };

    explicit WindowRules(QWidget& mainWindow, QObject* parent = nullptr);

    // parent == nullptr: the window disables nothing while shown.
    void add(SecondaryWindow& window, QWidget* parent, Placement placement = Placement::CentreOnOwner,
             Ownership ownership = Ownership::Owned);
    // The window that owns this one, or nullptr.
    QWidget* ownerOf(const QWidget& window) const;

    // Shows the window (centred as registered), disables its parent and brings the window to the front.
    void show(QWidget& window);
    // Hides the window, enables its parent and brings the parent to the front.
    void hide(QWidget& window);

    static void centreOn(QWidget& window, const QWidget& anchor);
    static void centreOnScreen(QWidget& window);

private:
    struct Entry
    {
        QPointer<QWidget> parent;
        QPointer<QWidget> owner;
        Placement placement;
    };

    QWidget& m_main;
    QHash<const QWidget*, Entry> m_entries;
};

} // namespace nolt

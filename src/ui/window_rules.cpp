/*
 * Keeps a table of registered secondary windows, keyed by address. Each entry records the window's
 * parent, which is disabled while the window shows, its owner, which becomes its transient parent,
 * and where it is placed. add() registers a window, places it at once and routes its close box to
 * hide(). show() then sets the transient hint, centres on the owner again where asked, and
 * disables the parent before raising the window; hide() enables the parent again and raises it. An
 * unregistered window is still shown and hidden, with none of these rules.
 */
#include "ui/window_rules.h"

#include "ui/secondary_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace nolt {

WindowRules::WindowRules(QWidget& mainWindow, QObject* parent) : QObject(parent), m_main(mainWindow) {}

void WindowRules::add(SecondaryWindow& window, QWidget* parent, Placement placement, Ownership ownership)
{
    // An owned window without a parent falls back to the main window as its owner. A free window
    // gets no owner, so show() sets no transient parent for it.
    QWidget* owner = ownership == Ownership::Owned ? (parent ? parent : &m_main) : nullptr;
    m_entries.insert(&window, Entry{parent, owner, placement});
    if (placement == Placement::CentreOnScreen)
        centreOnScreen(window);
    else
        centreOn(window, owner ? *owner : m_main);
    // The close box only hides, through hide(), so the parent is enabled again; the window stays
    // alive for the next show().
    connect(&window, &SecondaryWindow::closeBoxPressed, this, [this, w = &window] { hide(*w); });
}

QWidget* WindowRules::ownerOf(const QWidget& window) const
{
    const auto it = m_entries.constFind(&window);
    return it == m_entries.constEnd() ? nullptr : it->owner.data();
}

void WindowRules::show(QWidget& window)
{
    const auto it = m_entries.constFind(&window);
    if (it != m_entries.constEnd()) {
        if (it->owner) {
            // The hint lives on the native windows; both exist from here on (Qt creates them lazily).
            window.winId();
            it->owner->winId();
            window.windowHandle()->setTransientParent(it->owner->windowHandle());
        }
        if (it->placement == Placement::CentreOnOwner)
            centreOn(window, it->owner ? *it->owner : m_main);
        if (it->parent)
            it->parent->setEnabled(false);
    }
    window.show();
    window.raise();
    window.activateWindow();
}

void WindowRules::hide(QWidget& window)
{
    window.hide();
    const auto it = m_entries.constFind(&window);
    if (it == m_entries.constEnd() || !it->parent)
        return;
    it->parent->setEnabled(true);
    it->parent->raise();
    it->parent->activateWindow();
}

void WindowRules::centreOn(QWidget& window, const QWidget& anchor)
{
    const QRect frame = anchor.frameGeometry();
    const QSize size = window.frameGeometry().size();
    // For example, an anchor frame centred at (500,400) and a 200×100 window move the window's
    // corner to (400,350).
    window.move(frame.center() - QPoint(size.width() / 2, size.height() / 2));
}

void WindowRules::centreOnScreen(QWidget& window)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = window.frameGeometry().size();
    window.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

} // namespace nolt

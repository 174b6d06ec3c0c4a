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
class WindowRules final : public QObject
{
    Q_OBJECT
public:
    enum class Placement
    {
        CentreOnMain,
        CentreOnScreen
    };

    explicit WindowRules(QWidget& mainWindow, QObject* parent = nullptr);

    // parent == nullptr: the window disables nothing while shown.
    void add(SecondaryWindow& window, QWidget* parent, Placement placement = Placement::CentreOnMain);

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
        Placement placement;
    };

    QWidget& m_main;
    QHash<const QWidget*, Entry> m_entries;
};

} // namespace nolt

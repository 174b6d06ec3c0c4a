/*
 * Checks windows against what assistive tools read through Qt's accessibility interfaces. describe
 * labels an interface by its object name, or else its class name, plus its role in hex, for use in
 * failure messages. walk recurses from a window's root interface and collects every focusable
 * control with a blank name, without descending into lists, tables, trees or combo boxes. One test
 * covers the main window and every secondary window for their role, their name and unnamed
 * controls; the other checks chosen control names and that a server-info label is a pressable
 * link.
 */
#include "../catalogue/catalogue_fixture.h"

#include "catalogue/notes_window.h"
#include "catalogue/user_form_tab.h"
#include "catalogue/user_list_panel.h"
#include "ui/placeholder_field.h"
#include "ui/secondary_window.h"
#include "ui/window_rules.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>

namespace nolt::test {
namespace {

QString describe(QAccessibleInterface& iface)
{
    const QObject* object = iface.object();
    // An interface with no object, or an object with no name, falls back to the class name so the
    // fault line still points somewhere.
    QString name = object ? object->objectName() : QString();
    if (name.isEmpty() && object)
        name = QString::fromLatin1(object->metaObject()->className());
    return name + QStringLiteral(" (role 0x") + QString::number(iface.role(), 16) + QLatin1Char(')');
}

// What a screen reader would find wrong: a control that takes the focus but has no name. The rows of lists
// are the lists' own business and are not walked.
void walk(QAccessibleInterface* iface, QStringList& faults)
{
    if (!iface)
        return;
    const QAccessible::Role role = iface->role();
    // The name is trimmed, so a name made only of whitespace counts as none.
    if (iface->state().focusable && iface->text(QAccessible::Name).trimmed().isEmpty())
        faults << QStringLiteral("no name: ") + describe(*iface);
    // The children of these roles are rows or items, which the comment above leaves to the list
    // itself.
    if (role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree ||
        role == QAccessible::ComboBox)
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), faults);
}

class AccessibilityTest : public CatalogueTest
{
};

// A window of the plain client role reaches assistive tools as a "filler".
TEST_F(AccessibilityTest, EveryWindowIsADialogOrWindowAndEveryFocusableControlHasAName)
{
    QList<QWidget*> windows{&h.main()};
    for (SecondaryWindow* w : h.windows().secondary())
        windows << w;
    // Seventeen is the main window plus the sixteen secondary windows; adding or removing a window
    // changes this count.
    ASSERT_EQ(windows.size(), 17);
    for (QWidget* window : windows) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(root->role() == QAccessible::Dialog || root->role() == QAccessible::Window)
            << root->role();
        // The accessible name a window announces must be its title.
        EXPECT_EQ(root->text(QAccessible::Name), window->windowTitle());
        QStringList faults;
        walk(root, faults);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(AccessibilityTest, ControlsNamedAsTheAuthorSeesThem)
{
    auto nameOf = [](QObject* object) {
        return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
    };
    EXPECT_EQ(nameOf(userList().ui().users), "Users");
    EXPECT_EQ(nameOf(userList().ui().search), "Search");
    EXPECT_EQ(nameOf(form().ui().notesText), "Notes");
    EXPECT_EQ(nameOf(form().ui().notesEditor), "Notes");
    EXPECT_EQ(nameOf(h.windows().userNotes().ui().editor), "Notes");

    // Links are links, named by their caption, and pressing them is a click.
    QLabel* readAll = h.main().serverInfo().readAll;
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(readAll);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), "Read All");
    ASSERT_NE(link->actionInterface(), nullptr);
    // The message is set first so the press has something to show; the expected prompt is "Server
    // Message:", then '\r', then that text.
    h.main().setServerMessage(QStringLiteral("Hi"));
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(h.prompts.messageTexts().join('|').toStdString(), "Server Message:\rHi");
}

} // namespace
} // namespace nolt::test

#pragma once

#include <QWidget>

class QLabel;
class QListView;
class QPushButton;
class QStringListModel;

namespace nolt {

class PlaceholderField;

// Frame "Users" of the main window: the user list (a model/view list, so a program with 100,000 users
// creates no widget per user), the search field, the loaded user's line and the user buttons, then
// "Email" and "Key Overuse".
class UserListPanel final : public QWidget
{
    Q_OBJECT
public:
    struct Controls
    {
        QListView* users;         // userList
        QStringListModel* model;  // the names shown, in list order
        PlaceholderField* search; // userSearchField ("Search Users")
        QLabel* loadedUser;       // loadedUserText
        QPushButton* add;         // userAdd
        QPushButton* remove;      // userDelete
        QPushButton* email;       // programEmail
        QPushButton* keyOveruse;  // keyOveruse
    };

    explicit UserListPanel(QWidget* parent = nullptr);
    const Controls& ui() const { return m_ui; }

    // Replaces the shown names (no selection afterwards).
    void setNames(const QStringList& names);
    QStringList names() const;
    // -1 when nothing is selected.
    int selectedRow() const;
    QString selectedName() const;

private:
    Controls m_ui{};
};

} // namespace nolt

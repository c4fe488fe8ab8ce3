#pragma once

#include "site/client.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

// The one window: the number table, its context menu, and the about and sponsor dialogs.
// The table's widgets hold all the data; every operation runs to completion on the GUI thread.
class PhoneNumberWindow : public QWidget {
    Q_OBJECT

public:
    explicit PhoneNumberWindow(site::Client client, QWidget *parent = nullptr);

    // Empties the table and fills it with the numbers that the site lists.
    void get_mobile();
    // Shows the messages of the selected row's number in a modal dialog.
    void phone_read();
    void about();
    // Shows the sponsor picture in a modal dialog without a title bar.
    void wxbox_click();

    enum class MenuEntry { FetchNumbers, CopyNumber, ReadMessages, ClearTable, DeleteRow };
    // Opens the table's context menu at `position` (in viewport coordinates) and carries out the
    // chosen entry.
    void generateMenu(const QPoint &position);
    // Carries out one context-menu entry; an entry whose condition fails does nothing.
    void run_menu_entry(MenuEntry entry);

private:
    // Fills the empty row `row` that the table already has.
    void add_listing(int row, const site::Listing &listing);
    int row_of_button(const QPushButton *button) const;
    int selected_row() const;

    site::Client client_;
    QVBoxLayout *vbox;
    QHBoxLayout *hbox;
    QLabel *lable;
    QPushButton *butadd;
    QPushButton *butup;
    QTableWidget *tableWidget;
};

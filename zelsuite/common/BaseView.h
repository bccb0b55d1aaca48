#pragma once

#include <vector>

class BaseDialog;
class QAction;

// An entry of the main window's tree. The deriving view makes its one tree item, with the address of
// this part under Qt::UserRole as a quintptr, so that the window finds the entry of a selected item.
class BaseView {
public:
    BaseView();
    virtual ~BaseView();

    // A fresh dialog for the entry, without a parent; the caller hands it to a DialogContainer.
    virtual BaseDialog* createDialog() = 0;
    // The entry's toolbar actions in order; they belong to their Qt parents, not to the entry.
    virtual std::vector<QAction*> getActions();

protected:
    std::vector<QAction*> actions;
};

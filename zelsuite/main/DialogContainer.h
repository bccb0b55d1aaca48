#pragma once

#include <QWidget>

class BaseDialog;
class QScrollArea;

// The right-hand area of the main window; it owns the one dialog on show. A dialog that needs more room
// than the area has scrolls there: the tree beside it and the log below keep the room the user gave
// them.
class DialogContainer : public QWidget {
    Q_OBJECT

public:
    DialogContainer();
    ~DialogContainer() override;

    // Lets the dialog on show end its work (BaseDialog::shutdown), deletes it and shows the given one in
    // its place; null leaves the area empty. The ending may run a modal loop: a call that arrives
    // meanwhile is carried out once it is over, the newest one winning. So is a call that arrives while
    // the dialog on show waits in a modal window of its own (a question, a busy indicator).
    void setDialog(BaseDialog* dialog);
    BaseDialog* getDialog() const { return dialog; }
    // Lets the dialog on show end what it has running; nothing when the area is empty.
    void shutdown();

private:
    // The dialog on show has a modal window open, inside one of its own operations.
    bool isDialogWaiting() const;
    void setPendingDialog();

    QScrollArea* scrollArea;
    BaseDialog* dialog;
    // Inside setDialog: the outgoing dialog is ending its work.
    bool changing;
    // The newest dialog asked for meanwhile, and whether there is one (null asks for an empty area).
    BaseDialog* pending;
    bool hasPending;
    bool retryScheduled;
};

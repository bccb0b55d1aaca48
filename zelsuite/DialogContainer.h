#pragma once

#include <QWidget>

class BaseDialog;
class QHBoxLayout;

// The right-hand area of the main window; it owns the one dialog on show.
class DialogContainer : public QWidget {
public:
    DialogContainer();
    ~DialogContainer() override;

    // Deletes the dialog on show and shows the given one in its place; null leaves the area empty.
    void setDialog(BaseDialog* dialog);
    BaseDialog* getDialog() const { return dialog; }
    // Lets the dialog on show end what it has running; nothing when the area is empty.
    void shutdown();

private:
    QHBoxLayout* layout;
    BaseDialog* dialog;
};

#pragma once

#include <QWidget>

// A dialog shown on the right of the main window for the selected tree entry.
class BaseDialog : public QWidget {
public:
    BaseDialog();
    ~BaseDialog() override;

    // Ends what the dialog has running: called when the main window closes, on the dialog then on show,
    // before the services stop, and by the DialogContainer before it deletes the dialog. It may be
    // called twice; the destructor is left with nothing to end.
    virtual void shutdown();
};

#pragma once

#include <QWidget>

// A dialog shown on the right of the main window for the selected tree entry.
class BaseDialog : public QWidget {
public:
    BaseDialog();
    ~BaseDialog() override;

    // Called once when the main window closes, on the dialog then on show, before the services stop.
    virtual void shutdown();
};

#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QTabWidget;

// A dialog shown on the right of the main window for the selected tree entry.
class BaseDialog : public QWidget {
public:
    BaseDialog();
    ~BaseDialog() override;

    // Ends what the dialog has running: called when the main window closes, on the dialog then on show,
    // before the services stop, and by the DialogContainer before it deletes the dialog. It may be
    // called twice; the destructor is left with nothing to end.
    virtual void shutdown();

    // True while code of the dialog waits in a modal loop of its own: the dialog must outlive it.
    bool isWaiting() const { return waits > 0; }

    // Marks the dialog that holds the given widget as waiting for as long as it lives. Put one around
    // every modal loop a dialog runs: the loop may go on handling events after its window has closed,
    // when no modal window tells any more that the dialog is still on the stack.
    class ModalWait {
    public:
        explicit ModalWait(QWidget* widget);
        ~ModalWait();
        ModalWait(const ModalWait&) = delete;
        ModalWait& operator=(const ModalWait&) = delete;

    private:
        QPointer<QWidget> dialog;
    };

protected:
    // Adds the page as a tab that scrolls when the dialog area has less room than the page needs: the
    // dialog's header and its buttons stay in sight, and the main window's tree and log keep their room.
    static void addScrollingTab(QTabWidget* tabs, QWidget* page, const QString& title);

private:
    int waits;
};

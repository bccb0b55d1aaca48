#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "zel_client/model/DigitalSystem.h"
#include "zel_client/model/DigitalSystemListener.h"
#include "zelsuite/common/BaseView.h"
#include "zelsuite/feedback/FeedbackMonitorView.h"
#include "zelsuite/finder/QuenorFinderView.h"
#include "zelsuite/keyboard/KeyboardView.h"
#include "zelsuite/programmer/LocoProgrammerView.h"
#include "zelsuite/system/DigitalSystemDlg.h"
#include "zelsuite/system/SystemModel.h"
#include "zelsuite/traincontrol/TrainControlView.h"

class QTreeWidgetItem;

// The tree entry of one digital system of a connected ZelService, under the service's entry: the
// system's name, port and activity, the entries of its function groups, its dialog, and its error and
// restart events.
//
// Threads: GUI thread. The system's events come as signals of the view's SystemModel
// (common/GuiThread.h); one that is still queued when the view goes is dropped with it.
class DigitalSystemView : public QObject, public BaseView, public zel_client::DigitalSystemListener {
    Q_OBJECT

public:
    // Appends the entry to the parent entry and listens to the system.
    DigitalSystemView(QTreeWidgetItem* entry, vorn::Pointer<zel_client::DigitalSystem> digitalSystem);
    // Leaves the system's listeners and deletes the entry; a dialog on show stays.
    ~DigitalSystemView() override;

    // The system's dialog by its type; null for a type without one.
    BaseDialog* createDialog() override;

    // The system's listener operations: each hands its call to the model.
    void notifySystemError(std::string text, uint32_t errorCode) override;
    void notifySystemRestart() override;

    QTreeWidgetItem* getTreeItem() const { return treeItem; }
    vorn::Pointer<zel_client::DigitalSystem> getSystem() const { return system; }

public slots:
    // The entry's text: name, port and, for an inactive system, "(inactive)".
    void showName();
    // Rebuilds the entries of the function groups; an inactive system has none.
    void organizeFunctionGroupViews();

protected:
    // A new dialog for the system's type; null when the type has none.
    virtual DigitalSystemDlg* makeDialog();

private slots:
    // The system's error as one row of the log, with the system as its source.
    void showSystemError(QString text, unsigned int errorCode);
    // After a restart, the system has been read again: its view settings go, the entry, its function
    // groups and the dialog on show follow what the system says now.
    void showRestart();

private:
    // The first and the last step of a restart.
    void clearRepository();
    void refreshSystemInfo();

    static vorn::Logger logger;

    QTreeWidgetItem* treeItem;
    QTreeWidgetItem* parentEntry;
    vorn::Pointer<zel_client::DigitalSystem> system;
    // Null until the system's group is organised; released before the system, in the reverse order.
    vorn::Pointer<TrainControlView> trainControlView;
    vorn::Pointer<KeyboardView> keyboardView;
    vorn::Pointer<FeedbackMonitorView> feedbackMonitorView;
    vorn::Pointer<LocoProgrammerView> locoProgrammerView;
    vorn::Pointer<QuenorFinderView> quenorFinderView;
    // The dialog made last; the dialog container deletes it when another entry is selected.
    QPointer<DigitalSystemDlg> lastDialog;
    SystemModel model;
};

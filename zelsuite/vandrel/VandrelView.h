#pragma once

#include <QPointer>
#include <string>

#include "vorn/Logger.h"
#include "vorn/Pointer.h"
#include "vorn/XmlElement.h"
#include "zelsuite/common/BaseView.h"
#include "zelsuite/common/ProcessStarter.h"

class QTreeWidgetItem;
class VandrelDlg;

// The tree entry of the virtual serial port and the starter of the VandrelService child: copies the
// child's messages into the log, asks it for its port, its connected programs and its versions, names
// the entry after the port and offers the action that uninstalls the driver.
class VandrelView : public ProcessStarter, public BaseView {
    Q_OBJECT

public:
    // Inserts the entry as the first child of the parent item; does not start the child.
    explicit VandrelView(QTreeWidgetItem* parentItem);
    // Stops the thread; the entry stays with the tree, which deletes it.
    ~VandrelView() override;

    // The command line for a language code: VandrelService with the Meta element as its one argument.
    static std::string makeCommandLine(const std::string& languageCode);

    // Null once the entry has been taken out of the tree.
    QTreeWidgetItem* getTreeItem() const { return treeItem; }
    // Takes the entry out of the tree and hands it to the caller; the view names no entry after this.
    QTreeWidgetItem* takeTreeItem();
    BaseDialog* createDialog() override;

    // Each asks the child and waits up to the query time: the empty text (0) when no answer came.
    std::string queryComPort();
    // vorn::DataConverterException for an answer that is no number.
    unsigned int queryClients();
    std::string queryVersion();
    std::string queryDriverVersion();

signals:
    // On the GUI thread: the child has reported that it is ready.
    void serviceReady();
    // The uninstall action was triggered; the view may go once the signal is over.
    void uninstallRequested();
    // The port's dialog has saved the settings: the child is to start anew.
    void restartRequested();

protected:
    bool handleMessage(vorn::Pointer<vorn::XmlElement> element) override;
    void handleResponse(vorn::Pointer<vorn::XmlElement> element) override;

protected slots:
    void notifyProcessStarted() override;
    void notifyProcessStopped() override;
    void notifyProcessError(uint error) override;

private:
    void createActions();

    static vorn::Logger logger;

    // The dialog while it exists; it goes with the dialog area.
    QPointer<VandrelDlg> dialog;
    QTreeWidgetItem* treeItem;
    Answer comPort;
    Answer clients;
    Answer version;
    Answer driverVersion;
};

#pragma once

#include <QMainWindow>
#include <QString>
#include <vector>

#include "vorn/Logger.h"
#include "vorn/Pointer.h"
#include "zelsuite/common/BaseView.h"
#include "zelsuite/service/ZelServiceStarter.h"
#include "zelsuite/service/ZelServiceView.h"
#include "zelsuite/vandrel/DriverInstaller.h"
#include "zelsuite/vandrel/VandrelView.h"

class DialogContainer;
class QAction;
class QCloseEvent;
class QListWidget;
class QSplitter;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

// The main window and the top entry of its own tree: the tree with the toolbar of the selected entry
// on the left, that entry's dialog on the right, the message log of the whole program below.
class ZelSuiteView : public QMainWindow, public BaseView {
    Q_OBJECT

public:
    // The log keeps this many rows; the oldest goes first.
    static constexpr int maxMessageRows = 50;

    ZelSuiteView();
    ~ZelSuiteView() override;

    // The suite settings dialog.
    BaseDialog* createDialog() override;

    // The starter of the local ZelService child.
    ZelServiceStarter& getZelServiceStarter() { return zelServiceStarter; }
    // The entries of the suite file's services, in file order.
    const std::vector<vorn::Pointer<ZelServiceView>>& getServiceViews() const { return serviceViews; }
    // The entry of the virtual serial port; null while its driver is not installed.
    vorn::Pointer<VandrelView> getVandrelView() const { return vandrelView; }

    // The virtual port dialog has saved: the VandrelService child is stopped, and started again when
    // the suite settings say so.
    void restartVandrel();

    // A row of the program's message log (MessageLog::post), which the window shows.
    static void postMessage(int type, int source, const QString& text);

public slots:
    // The local ZelService child has reported that it is ready for clients: the services are connected.
    void notifyLocalZelStarted();
    // The VandrelService child has reported that it is ready.
    void notifyLocalVandrelStarted();
    // Appends a row of the message log to the list.
    void showMessage(int type, int source, QString text);
    // Shows the window, then starts the local ZelService when the suite settings say so, else connects
    // the services at once.
    void show();
    void notifyTreeItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    // Asks, then installs the virtual serial port's driver behind a busy dialog and adds its entry.
    void installVandrel();
    // Asks, then stops VandrelService, removes the driver and takes the entry out of the tree.
    void deinstallVandrel();

signals:
    // notifyLocalZelStarted has run: the local ZelService accepts clients and the services are connected.
    void localZelStarted();

protected:
    // Asks first while programs use the virtual serial port; an accepted close stops everything
    // (stopAll).
    void closeEvent(QCloseEvent* event) override;

private:
    void createCentralWidget();
    QWidget* createLeftPanel();
    void createTree();
    void createDialogContainer();
    void createMessageList();
    void createActions();
    void startLocalServices();
    // The entry of the virtual serial port under the top item, its requests connected to this window.
    void addVandrelView(QTreeWidgetItem* top);
    // Starts the VandrelService child when there is an entry and the suite settings say so.
    void startVandrel();
    // Each service entry connects when it is enabled.
    void connectServices();
    void disconnectServices();
    // Widens the tree's side, up to half the window, so that its entries are read whole.
    void fitTreeWidth();
    // The close sequence: the dialog on show ends its work, VandrelService stops, the connections end,
    // then the local ZelService stops.
    void stopAll();

    static vorn::Logger logger;

    DialogContainer* dialogContainer;
    std::vector<vorn::Pointer<ZelServiceView>> serviceViews;
    vorn::Pointer<VandrelView> vandrelView;
    QListWidget* messageList;
    ZelServiceStarter zelServiceStarter;
    QToolBar* toolbar;
    QAction* installAction;
    QTreeWidget* tree;
    // Holds the tree's side and the dialog container.
    QSplitter* treeSplitter;
    // Counts the selections of tree entries: the dialog that goes may wait in a modal window of its own,
    // and meanwhile the entry selected may be deleted and another selected.
    unsigned int selections;
    DriverInstaller driverInstaller;
};

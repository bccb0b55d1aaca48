#pragma once

#include <QObject>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "zel_client/errors/CommunicationException.h"
#include "zel_client/model/ZelService.h"
#include "zel_client/model/ZelServiceListener.h"
#include "zelsuite/common/BaseView.h"
#include "zelsuite/config/CfgSuiteService.h"
#include "zelsuite/service/ServiceModel.h"
#include "zelsuite/system/DigitalSystemView.h"

class QTreeWidgetItem;

// The tree entry of one ZelService of the suite file: it owns the connection to the service, hangs one
// entry per digital system under its own, names itself after the host and makes the service's dialog.
//
// Threads: GUI thread. The connection's events come as signals of the view's ServiceModel
// (common/GuiThread.h).
class ZelServiceView : public QObject, public BaseView, public zel_client::ZelServiceListener {
    Q_OBJECT

public:
    // Appends the entry to the parent item; does not connect.
    ZelServiceView(QTreeWidgetItem* parentItem, vorn::Pointer<CfgSuiteService> config);
    // Leaves the service's listeners without disconnecting; the entry stays in the tree.
    ~ZelServiceView() override;

    // "Digitalsystems at local computer" for this machine, else "Digitalsystems at <host>".
    void showName();
    // When the entry is enabled: ends the connection held, connects anew and makes the system entries.
    // A failure becomes one error row of the log. Returns the service held now, null when none.
    vorn::Pointer<zel_client::ZelService> connect();
    // Drops the system entries and ends the connection; a failure becomes one error row of the log.
    void disconnect();

    vorn::Pointer<zel_client::ZelService> getService() const { return service; }
    vorn::Pointer<CfgSuiteService> getCfg() const { return cfg; }
    QTreeWidgetItem* getTreeItem() const { return treeItem; }

    BaseDialog* createDialog() override;

    // The settings of the entry have changed: renames the entry, ends a connection that is open and
    // connects anew when the entry is enabled; then signals settingsTaken.
    void applySettings();

    // The connection's listener operations: each hands its call to the model.
    void notifyConnect() override;
    void notifyDisconnect() override;
    void notifyCommunicationException(vorn::Pointer<vorn::CommunicationException> e) override;

signals:
    // applySettings has run: the connection held now, null when none.
    void settingsTaken(vorn::Pointer<zel_client::ZelService> service);

private slots:
    // The connection of that number (ServiceModel::getConnection) has ended from the service's side.
    void dropSystemViews(unsigned int connection);
    // A communication failure of the connection as one error row of the log.
    void showCommunicationFailure(QString message);

private:
    // Deletes the system entries; the selection of one of them moves to this entry.
    void dropSystemViewsNow();
    // Closes the connection of the service held.
    void closeService();
    // Ends the connection held and forgets it.
    void endConnection();

    static vorn::Logger logger;

    QTreeWidgetItem* treeItem;
    vorn::Pointer<zel_client::ZelService> service;
    vorn::Pointer<vorn::Pointer<DigitalSystemView>> systemViews;
    vorn::Pointer<CfgSuiteService> cfg;
    // While this view ends its connection itself (GUI thread only).
    bool closing;
    // The connection's listener; it counts the connections made, so that the end of an earlier one,
    // queued before it was replaced, drops nothing of the next.
    ServiceModel model;
};

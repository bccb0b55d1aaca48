#include "zelsuite/service/ZelServiceView.h"

#include <QGuiApplication>
#include <QIcon>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <string>

#include "vorn/core/Exception.h"
#include "vorn/text/DataConverter.h"
#include "zel_client/connection/TcpConnector.h"
#include "zel_client/model/DigitalSystem.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/service/ZelServiceDlg.h"

vorn::Logger ZelServiceView::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "ZelServiceView");

namespace {

// Shows that the window waits while it lives.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

void logError(const std::string& text) {
    MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_ZEL, text);
}

} // namespace

ZelServiceView::ZelServiceView(QTreeWidgetItem* parentItem, vorn::Pointer<CfgSuiteService> config)
    : QObject(nullptr), treeItem(nullptr), cfg(config), closing(false) {
    treeItem = new QTreeWidgetItem(QTreeWidgetItem::Type);
    treeItem->setData(0, Qt::UserRole,
                      QVariant::fromValue(reinterpret_cast<quintptr>(static_cast<BaseView*>(this))));
    treeItem->setIcon(0, QIcon(QStringLiteral(":/resources/IconService.png")));
    showName();
    parentItem->addChild(treeItem);
    QObject::connect(&model, &ServiceModel::disconnected, this, &ZelServiceView::dropSystemViews);
    QObject::connect(&model, &ServiceModel::communicationFailed, this,
                     &ZelServiceView::showCommunicationFailure);
}

ZelServiceView::~ZelServiceView() = default;

void ZelServiceView::showName() {
    assertGuiThread("ZelServiceView::showName");
    std::string host = vorn::DataConverter::toLower(vorn::DataConverter::trim(cfg->getHost(), " \t"));
    std::string text = host == "localhost" || host == "127.0.0.1"
                           ? SuiteNls::msg(SuiteNls::LOCAL_SYSTEMS)
                           : SuiteNls::msg(SuiteNls::SYSTEMS_AT_HOST, host.c_str());
    treeItem->setText(0, toQString(text));
}

vorn::Pointer<zel_client::ZelService> ZelServiceView::connect() {
    assertGuiThread("ZelServiceView::connect");
    if (!cfg->isEnabled()) {
        return service;
    }
    // The socket would take the low 16 bits of a larger number: another program's port.
    const uint32_t port = cfg->getPort();
    if (port < 1 || port > 65535) {
        logError(SuiteNls::msg(SuiteNls::CONFIGFILE_ERROR, ("Port " + std::to_string(port)).c_str()));
        return service;
    }
    // The connection and the system list are awaited here, up to the library's time-outs.
    const WaitCursor busy;
    try {
        endConnection();
        vorn::Pointer<vorn::Connector> connector =
            vorn::DynamicPointer<vorn::TcpConnector>(new vorn::TcpConnector(cfg->getHost(), port));
        service = vorn::DynamicPointer<zel_client::ZelService>(new zel_client::ZelService(connector));
        model.attach(service);
        service->connect();

        vorn::Pointer<vorn::Pointer<zel_client::DigitalSystem>> systems = service->getDigitalSystems();
        const int32_t count = systems.size();
        systemViews = vorn::DynamicPointer<vorn::Pointer<DigitalSystemView>>(
            new vorn::Pointer<DigitalSystemView>[static_cast<size_t>(count)], count);
        for (int32_t i = 0; i < count; ++i) {
            *systemViews[i] =
                vorn::DynamicPointer<DigitalSystemView>(new DigitalSystemView(treeItem, *systems[i]));
        }
        if (treeItem->treeWidget() != nullptr) {
            treeItem->setExpanded(true);
        }
    } catch (const vorn::Exception& e) {
        logError(e.getMessage());
    }
    return service;
}

void ZelServiceView::disconnect() {
    assertGuiThread("ZelServiceView::disconnect");
    try {
        endConnection();
    } catch (const vorn::Exception& e) {
        logError(e.getMessage());
    }
}

void ZelServiceView::dropSystemViewsNow() {
    // A selected system entry hands the selection to this entry first; left to the tree, it would go
    // from one dying sibling to the next, each making a dialog of a system that is going.
    QTreeWidget* tree = treeItem->treeWidget();
    if (tree != nullptr) {
        for (QTreeWidgetItem* item = tree->currentItem(); item != nullptr; item = item->parent()) {
            if (item->parent() == treeItem) {
                tree->setCurrentItem(treeItem);
                break;
            }
        }
    }
    systemViews.setNull();
}

void ZelServiceView::closeService() {
    // The library tells this view of the end it asks for on this thread: nothing to drop then.
    closing = true;
    try {
        service->disconnect();
    } catch (...) {
        closing = false;
        throw;
    }
    closing = false;
}

void ZelServiceView::endConnection() {
    dropSystemViewsNow();
    if (service.isNull()) {
        return;
    }
    closeService();
    // Waits for a listener call under way.
    model.attach(vorn::Pointer<zel_client::ZelService>());
    service.setNull();
}

BaseDialog* ZelServiceView::createDialog() {
    ZelServiceDlg* dialog = new ZelServiceDlg(service, cfg);
    QObject::connect(dialog, &ZelServiceDlg::settingsApplied, this, &ZelServiceView::applySettings);
    QObject::connect(this, &ZelServiceView::settingsTaken, dialog, &ZelServiceDlg::setService);
    return dialog;
}

void ZelServiceView::applySettings() {
    assertGuiThread("ZelServiceView::applySettings");
    showName();
    // The view's own connection: it may have connected, or been connected anew, since the dialog was made.
    if (!service.isNull() && service->isConnected()) {
        disconnect();
    }
    if (cfg->isEnabled()) {
        connect();
    }
    emit settingsTaken(service);
}

void ZelServiceView::notifyConnect() {
    model.notifyConnect();
}

void ZelServiceView::notifyDisconnect() {
    model.notifyDisconnect();
}

void ZelServiceView::notifyCommunicationException(vorn::Pointer<vorn::CommunicationException> e) {
    model.notifyCommunicationException(e);
}

void ZelServiceView::showCommunicationFailure(QString message) {
    MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_ZEL, message);
}

void ZelServiceView::dropSystemViews(unsigned int ended) {
    assertGuiThread("ZelServiceView::dropSystemViews");
    if (ended != model.getConnection() || closing) {
        return;
    }
    // An end seen from the service's side leaves the connection counted as open here; closed first, the
    // service reads as not connected, and the dialog of the entry selected next asks nothing of it.
    try {
        if (!service.isNull()) {
            closeService();
        }
    } catch (const vorn::Exception& e) {
        logError(e.getMessage());
    }
    dropSystemViewsNow();
}

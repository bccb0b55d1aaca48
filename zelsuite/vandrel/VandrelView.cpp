/*
 * Starts the VandrelService child and reads its XML output: each message is copied into the
 * message log and then judged by its Id, and each response fills one of four Answer slots that the
 * query methods wait on. The first ready message calls release(). notifyProcessStarted then
 * refreshes an open dialog's header, asks the child for its port and names the tree entry after it
 * before it emits serviceReady. notifyProcessStopped restores the plain name, and it moves to the
 * GUI thread first when it is called from another thread. treeItem may be null after takeTreeItem,
 * so every rename checks it.
 */
#include "zelsuite/vandrel/VandrelView.h"

#include <QAction>
#include <QIcon>
#include <QThread>
#include <QTreeWidgetItem>
#include <cstdint>

#include "vorn/DataConverter.h"
#include "vorn/Exception.h"
#include "vorn/Nls.h"
#include "vorn/XmlAttribute.h"
#include "zel_client/ZelNls.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/vandrel/VandrelDlg.h"

vorn::Logger VandrelView::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "VandrelView");

namespace {

// VandrelService's messages "Service is ready." and "Service has stopped.".
const uint32_t SERVICE_READY = 1;
const uint32_t SERVICE_STOPPED = 2;

// A missing attribute throws a vorn::Exception that names it. The attribute's text is converted by
// DataConverter.
uint32_t numberAttribute(vorn::Pointer<vorn::XmlElement> element, const char* name) {
    vorn::Pointer<vorn::XmlAttribute> attribute = element->getAttribute(name);
    if (attribute.isNull()) {
        throw vorn::Exception(std::string("Message without ") + name);
    }
    return vorn::DataConverter::toUnsignedInt(attribute->getValue());
}

QString entryName() {
    return toQString(SuiteNls::msg(SuiteNls::VANDREL));
}

// The port's own name: the last part of its path ("ttyVandrel0"), or the whole name when it has no
// directory ("COM5"). The tree has no room for a directory; the dialog shows the whole path.
std::string portName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

VandrelView::VandrelView(QTreeWidgetItem* parentItem) : treeItem(nullptr) {
    treeItem = new QTreeWidgetItem(QTreeWidgetItem::Type);
    treeItem->setText(0, entryName());
    // The cast to BaseView comes before the address is taken, because the class has two bases: the
    // item stores the address of the BaseView part, not of the whole view.
    treeItem->setData(0, Qt::UserRole,
                      QVariant::fromValue(reinterpret_cast<quintptr>(static_cast<BaseView*>(this))));
    treeItem->setIcon(0, QIcon(QStringLiteral(":/resources/IconVandrel.png")));
    parentItem->insertChild(0, treeItem);

    // Without a catalogue, or with an empty code, "EN" is used. The code "DE" gives:
    // VandrelService "<Meta LanguageCode='DE' XmlMessages='1' ConsoleInput='1'/>".
    vorn::Pointer<vorn::Nls> catalogue = zel_client::ZelNls::pNls.get();
    std::string code = catalogue.isNull() ? std::string() : catalogue->getLanguageCode().toString();
    setCommandLine(makeCommandLine(code.empty() ? "EN" : code));
    createActions();
}

VandrelView::~VandrelView() {
    // Before this part goes: the thread calls the handlers.
    shutDownThread();
}

// The item is only unhooked from its parent, not deleted. The caller owns it afterwards, and later
// renames skip it because treeItem is null.
QTreeWidgetItem* VandrelView::takeTreeItem() {
    QTreeWidgetItem* item = treeItem;
    treeItem = nullptr;
    if (item != nullptr && item->parent() != nullptr) {
        item->parent()->removeChild(item);
    }
    return item;
}

std::string VandrelView::makeCommandLine(const std::string& languageCode) {
    return "VandrelService \"<Meta LanguageCode='" + languageCode + "' XmlMessages='1' ConsoleInput='1'/>\"";
}

void VandrelView::createActions() {
    QAction* uninstall = new QAction(QIcon(QStringLiteral(":/resources/IconVandrelMinus.png")),
                                     toQString(SuiteNls::msg(SuiteNls::UNINSTALL_VANDREL)), this);
    uninstall->setObjectName("uninstallVandrelAction");
    connect(uninstall, &QAction::triggered, this, &VandrelView::uninstallRequested);
    actions.push_back(uninstall);
}

BaseDialog* VandrelView::createDialog() {
    VandrelDlg* made = new VandrelDlg(this);
    connect(made, &VandrelDlg::restartRequested, this, &VandrelView::restartRequested);
    dialog = made;
    return made;
}

std::string VandrelView::queryComPort() {
    return query(comPort, "<ComPort/>");
}

unsigned int VandrelView::queryClients() {
    std::string text = query(clients, "<Clients/>");
    // No answer within the query time gives empty text, which counts as 0 clients. "3" gives 3.
    if (text.empty()) {
        return 0;
    }
    return vorn::DataConverter::toUnsignedInt(text);
}

std::string VandrelView::queryVersion() {
    return query(version, "<Version/>");
}

std::string VandrelView::queryDriverVersion() {
    return query(driverVersion, "<DriverVersion/>");
}

bool VandrelView::handleMessage(vorn::Pointer<vorn::XmlElement> element) {
    std::string text = element->getFirstValue();
    // Type and Id are each read with numberAttribute, so a message that lacks either throws. The
    // log entry is posted before the Id is checked.
    uint32_t type = numberAttribute(element, "Type");
    MessageLog::post(static_cast<int>(type), MessageLog::SOURCE_VANDREL, text);

    switch (numberAttribute(element, "Id")) {
    case SERVICE_READY:
        // Only the first ready message calls release(). Any later one is logged and changes
        // nothing more.
        if (++readyCount == 1) {
            release();
        }
        return false;
    case SERVICE_STOPPED:
        // Only SERVICE_STOPPED returns true.
        return true;
    default:
        return false;
    }
}

void VandrelView::handleResponse(vorn::Pointer<vorn::XmlElement> element) {
    // A response with a nonzero Error fills no slot, so the waiting query gets empty text when its
    // time runs out. Answer names that none of the four branches knows are ignored in the same
    // way.
    if (numberAttribute(element, "Error") != 0) {
        return;
    }
    vorn::Pointer<vorn::XmlElement> answer = element->getFirstElement();
    if (answer.isNull()) {
        return;
    }
    const std::string name = answer->getName();
    Answer* kind = nullptr;
    if (name == "ComPort") {
        kind = &comPort;
    } else if (name == "Clients") {
        kind = &clients;
    } else if (name == "Version") {
        kind = &version;
    } else if (name == "DriverVersion") {
        kind = &driverVersion;
    }
    if (kind != nullptr) {
        putAnswer(*kind, answer->getFirstValue());
    }
}

void VandrelView::notifyProcessStarted() {
    assertGuiThread("VandrelView::notifyProcessStarted");
    // A release that arrives after the child was stopped or has ended belongs to no running service.
    if (!isProcessRunning()) {
        return;
    }
    if (!dialog.isNull()) {
        dialog->showHeader();
    }
    // The port is asked for only after the base class has handled the start, and it is shown by
    // its short name: "/dev/ttyVandrel0" makes the entry read "<name> ttyVandrel0".
    ProcessStarter::notifyProcessStarted();
    const QString port = toQString(portName(queryComPort()));
    if (treeItem != nullptr) {
        treeItem->setText(0, entryName() + QLatin1Char(' ') + port);
    }
    emit serviceReady();
}

void VandrelView::notifyProcessStopped() {
    if (QThread::currentThread() != thread()) {
        // The watchdog stopped the child: the dialog and the entry are the GUI thread's.
        runOnThreadOf(this, &VandrelView::notifyProcessStopped);
        return;
    }
    if (!dialog.isNull()) {
        dialog->showHeader();
    }
    if (treeItem != nullptr) {
        treeItem->setText(0, entryName());
    }
}

void VandrelView::notifyProcessError(uint error) {
    // The numeric process error is passed into the localized start-error text.
    MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_VANDREL,
                     SuiteNls::msg(SuiteNls::VANDREL_SERVICE_START_ERROR, static_cast<uint32_t>(error)));
}

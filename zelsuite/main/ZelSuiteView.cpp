/*
 * Builds and runs the main window: a tree of entries beside the dialog area, with the message log
 * below, all in splitters. Each tree entry stores the address of its BaseView. Selecting an entry
 * asks that view for a dialog, places it in the DialogContainer and fills the toolbar with the
 * view's actions. Showing the window starts the local services in order. The ZelService child
 * comes first if configured; the virtual port child and the service connections follow once it
 * reports ready, or at once without it. Closing the window checks for virtual port clients and
 * then stops dialogs, children and connections; the destructor repeats the stops and empties the
 * tree.
 */
#include "zelsuite/main/ZelSuiteView.h"

#include <QBrush>
#include <QCloseEvent>
#include <QHeaderView>
#include <QIcon>
#include <QListWidget>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "vorn/core/Exception.h"
#include "vorn/core/SystemTime.h"
#include "vorn/platform/WallClock.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/main/DialogContainer.h"
#include "zelsuite/main/ZelSuiteDlg.h"

vorn::Logger ZelSuiteView::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "ZelSuiteView");

namespace {

// "hh:mm:ss " in local time.
QString timeOfDay() {
    // Zero-initialised so unset fields read as zero.
    vorn::platform::LocalCalendarTime now{};
    // The clock gives milliseconds; the conversion takes whole seconds.
    vorn::platform::toLocalCalendarTime(vorn::SystemTime().getMilliSeconds() / 1000, now);
    // Nine characters and the terminator fit; snprintf would truncate anything longer.
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u ", static_cast<unsigned int>(now.hour),
                  static_cast<unsigned int>(now.minute), static_cast<unsigned int>(now.second));
    return QString::fromLatin1(text);
}

// Holds an object until the event loop deletes the keeper.
template <class T> class PointerKeeper : public QObject {
public:
    // As a child of the window it is also destroyed with the window if the event loop never
    // deletes it.
    PointerKeeper(vorn::Pointer<T> pointer, QObject* parent) : QObject(parent), kept(pointer) {}

private:
    vorn::Pointer<T> kept;
};

} // namespace

ZelSuiteView::ZelSuiteView()
    : QMainWindow(nullptr), dialogContainer(nullptr), messageList(nullptr), toolbar(nullptr),
      installAction(nullptr), tree(nullptr), treeSplitter(nullptr), selections(0) {
    // Every row posted to the message log is appended to the list by showMessage.
    connect(&MessageLog::instance(), &MessageLog::rowPosted, this, &ZelSuiteView::showMessage);
    connect(&zelServiceStarter, &ZelServiceStarter::serviceReady, this, &ZelSuiteView::notifyLocalZelStarted);
    setWindowTitle(toQString(SuiteNls::msg(SuiteNls::APPLICATION_TITLE)));
    createCentralWidget();
    // Comes after the tree is built, since the install action's state depends on whether a virtual
    // port entry was added.
    createActions();
}

ZelSuiteView::~ZelSuiteView() {
    // First: the children's threads end before the window they signal goes.
    zelServiceStarter.stopProcess();
    if (!vandrelView.isNull()) {
        vandrelView->stopProcess();
    }
    // The entries leave the tree now: no other entry is to be selected, nor its dialog made, on the way.
    QObject::disconnect(tree, nullptr, this, nullptr);
    serviceViews.clear();
    vandrelView = vorn::Pointer<VandrelView>();
}

void ZelSuiteView::createCentralWidget() {
    QWidget* leftPanel = createLeftPanel();
    createDialogContainer();
    createMessageList();

    treeSplitter = new QSplitter(Qt::Horizontal);
    treeSplitter->addWidget(leftPanel);
    treeSplitter->addWidget(dialogContainer);
    // Extra width goes to the dialog side; the tree keeps its width.
    treeSplitter->setStretchFactor(1, 1);
    treeSplitter->setCollapsible(0, false);
    treeSplitter->setCollapsible(1, false);

    QSplitter* central = new QSplitter(Qt::Vertical);
    central->addWidget(treeSplitter);
    central->addWidget(messageList);
    // Height is split three to one between the tree and dialog row and the log.
    central->setStretchFactor(0, 3);
    central->setStretchFactor(1, 1);
    central->setCollapsible(0, false);
    central->setCollapsible(1, false);
    setCentralWidget(central);
}

QWidget* ZelSuiteView::createLeftPanel() {
    createTree();
    toolbar = new QToolBar();
    toolbar->setObjectName("toolbar");
    // Nothing is selected yet, so there are no actions to offer.
    toolbar->hide();

    QWidget* panel = new QWidget();
    QVBoxLayout* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tree);
    layout->addWidget(toolbar);
    return panel;
}

void ZelSuiteView::createTree() {
    tree = new QTreeWidget();
    tree->setObjectName("tree");
    tree->setColumnCount(1);
    tree->setHeaderHidden(true);
    // Entries are never cut short: a side too narrow for them scrolls.
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    QTreeWidgetItem* top = new QTreeWidgetItem(QTreeWidgetItem::Type);
    top->setText(0, toQString(SuiteNls::msg(SuiteNls::SUITE_TREE_ENTRY)));
    // The entry's view address is stored as an integer; notifyTreeItemChanged casts it back to a
    // BaseView. The top entry stores the window itself, seen as a BaseView.
    top->setData(0, Qt::UserRole,
                 QVariant::fromValue(reinterpret_cast<quintptr>(static_cast<BaseView*>(this))));
    top->setIcon(0, QIcon(QStringLiteral(":/resources/IconZEL.png")));
    tree->addTopLevelItem(top);

    // A nonzero driver version means the driver is installed, so a virtual port entry is added.
    if (driverInstaller.getDriverVersion() != 0) {
        addVandrelView(top);
    }
    for (const vorn::Pointer<CfgSuiteService>& service : suiteConfig->getServices()) {
        // One view per configured service, each added as a child of the top item.
        serviceViews.push_back(vorn::DynamicPointer<ZelServiceView>(new ZelServiceView(top, service)));
    }

    // Expanded and selected only once the item is really in a tree.
    if (top->treeWidget() != nullptr) {
        top->setExpanded(true);
        top->setSelected(true);
    }
    // Connected last, so selection changes while the tree is being built reach no slot.
    connect(tree, &QTreeWidget::currentItemChanged, this, &ZelSuiteView::notifyTreeItemChanged);
}

void ZelSuiteView::addVandrelView(QTreeWidgetItem* top) {
    VandrelView* view = new VandrelView(top);
    // The view is held through a vorn::Pointer; the tree item it created stays under top.
    vandrelView = vorn::DynamicPointer<VandrelView>(view);
    connect(view, &VandrelView::serviceReady, this, &ZelSuiteView::notifyLocalVandrelStarted);
    // The slot takes the entry out of the tree and releases the view only once the signal is over.
    connect(view, &VandrelView::uninstallRequested, this, &ZelSuiteView::deinstallVandrel);
    connect(view, &VandrelView::restartRequested, this, &ZelSuiteView::restartVandrel);
}

void ZelSuiteView::createDialogContainer() {
    dialogContainer = new DialogContainer();
    dialogContainer->setObjectName("dialogContainer");
}

void ZelSuiteView::createMessageList() {
    messageList = new QListWidget();
    messageList->setObjectName("messageList");
    messageList->setSelectionMode(QAbstractItemView::NoSelection);
}

void ZelSuiteView::createActions() {
    installAction = new QAction(QIcon(QStringLiteral(":/resources/IconVandrelPlus.png")),
                                toQString(SuiteNls::msg(SuiteNls::INSTALL_VANDREL)), this);
    installAction->setObjectName("installVandrelAction");
    connect(installAction, &QAction::triggered, this, &ZelSuiteView::installVandrel);
    // Offered only when no virtual port is installed and the Windows version is supported.
    installAction->setEnabled(vandrelView.isNull() && DriverInstaller::isWindowsVersionSupported());
    // Shown in the toolbar when the top entry is selected.
    BaseView::actions.push_back(installAction);
}

BaseDialog* ZelSuiteView::createDialog() {
    return new ZelSuiteDlg();
}

void ZelSuiteView::postMessage(int type, int source, const QString& text) {
    MessageLog::post(type, source, text);
}

void ZelSuiteView::showMessage(int type, int source, QString text) {
    assertGuiThread("ZelSuiteView::showMessage");
    // Drops the oldest rows first; for example, with a limit of 500 and 500 rows, one row goes
    // before the new one is added.
    while (messageList->count() >= maxMessageRows) {
        delete messageList->takeItem(0);
    }
    // The row reads the time, then the source name, ": " and the text.
    QListWidgetItem* row = new QListWidgetItem(timeOfDay() + QLatin1String(MessageLog::sourceName(source)) +
                                               QLatin1String(": ") + text);
    switch (type) {
    case MessageLog::MESSAGE_INFO:
        row->setForeground(QBrush(Qt::black));
        break;
    case MessageLog::MESSAGE_NOTICE:
        row->setForeground(QBrush(Qt::blue));
        break;
    case MessageLog::MESSAGE_ERROR:
        row->setForeground(QBrush(Qt::red));
        break;
    // Other types keep the list's default colour.
    default:
        break;
    }
    messageList->addItem(row);
    messageList->scrollToBottom();
}

void ZelSuiteView::show() {
    assertGuiThread("ZelSuiteView::show");
    // Made visible first so the splitter has real sizes for fitTreeWidth.
    setVisible(true);
    fitTreeWidth();
    startLocalServices();
}

void ZelSuiteView::fitTreeWidth() {
    QList<int> sizes = treeSplitter->sizes();
    // Before the first layout the splitter may report no sizes or zero widths; then nothing is
    // changed.
    if (sizes.size() != 2 || sizes[0] + sizes[1] <= 0) {
        return;
    }
    tree->resizeColumnToContents(0);
    // The tree column's width plus both frame edges, for example 180 + 2 × 1 = 182, and the scroll
    // bar's width when it is visible.
    int wanted = tree->columnWidth(0) + 2 * tree->frameWidth();
    if (tree->verticalScrollBar()->isVisible()) {
        wanted += tree->verticalScrollBar()->width();
    }
    const int total = sizes[0] + sizes[1];
    // The tree takes at most half the width: with a total of 800 and 500 wanted, it gets 400.
    wanted = std::min(wanted, total / 2);
    // The tree side only ever grows here; a width the user made wider is kept.
    if (sizes[0] >= wanted) {
        return;
    }
    sizes[0] = wanted;
    sizes[1] = total - wanted;
    treeSplitter->setSizes(sizes);
}

void ZelSuiteView::startLocalServices() {
    if (suiteConfig->isStartZelService()) {
        // The rest follows in notifyLocalZelStarted once the child is ready.
        zelServiceStarter.startProcess();
        return;
    }
    startVandrel();
    connectServices();
}

void ZelSuiteView::startVandrel() {
    // Started only when an entry exists and the suite file asks for it.
    if (!vandrelView.isNull() && suiteConfig->isStartVandrel()) {
        vandrelView->startProcess();
    }
}

void ZelSuiteView::restartVandrel() {
    assertGuiThread("ZelSuiteView::restartVandrel");
    if (vandrelView.isNull()) {
        return;
    }
    // Stopped first so the start below begins a fresh process.
    if (vandrelView->isRunning()) {
        vandrelView->stopProcess();
    }
    startVandrel();
}

// Nothing further is needed once the virtual port child is ready.
void ZelSuiteView::notifyLocalVandrelStarted() {}

void ZelSuiteView::installVandrel() {
    assertGuiThread("ZelSuiteView::installVandrel");
    const QString question = toQString(SuiteNls::msg(SuiteNls::VANDREL_ABOUT) + " " +
                                       SuiteNls::msg(SuiteNls::INSTALL_VANDREL_QUESTION));
    if (QMessageBox::question(this, toQString(SuiteNls::msg(SuiteNls::VANDREL_INSTALLATION)), question,
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    try {
        // True installs the driver; a failure arrives as a vorn::Pointer to an exception and is
        // logged below.
        driverInstaller.runJob(this, true);
        // The action is offered in the top entry's toolbar only: the entry goes under the top item.
        QTreeWidgetItem* top = tree->topLevelItem(0);
        // Skipped when the entry already exists, so it is never added twice.
        if (vandrelView.isNull() && top != nullptr) {
            addVandrelView(top);
        }
        // Disabled only after a successful install.
        installAction->setEnabled(false);
        startVandrel();
        MessageLog::post(MessageLog::MESSAGE_INFO, MessageLog::SOURCE_INSTALLER,
                         SuiteNls::msg(SuiteNls::VANDREL_DRIVER_INSTALLED));
    } catch (const vorn::Pointer<vorn::Exception>& e) {
        MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_INSTALLER, e->getMessage());
    }
}

void ZelSuiteView::deinstallVandrel() {
    assertGuiThread("ZelSuiteView::deinstallVandrel");
    const QString question = toQString(SuiteNls::msg(SuiteNls::VANDREL_ABOUT) + " " +
                                       SuiteNls::msg(SuiteNls::UNINSTALL_VANDREL_QUESTION));
    if (QMessageBox::question(this, toQString(SuiteNls::msg(SuiteNls::VANDREL_UNINSTALLATION)), question,
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    try {
        // The running process is stopped before the driver is removed.
        if (!vandrelView.isNull() && vandrelView->isRunning()) {
            vandrelView->stopProcess();
        }
        driverInstaller.runJob(this, false);
        if (!vandrelView.isNull()) {
            // The tree chooses another entry, whose dialog replaces the virtual port dialog.
            delete vandrelView->takeTreeItem();
            // This slot runs inside the signal of the view's own action: the view, and its action with
            // it, goes once the signal is over, its thread ended.
            vandrelView->stopProcess();
            (new PointerKeeper<VandrelView>(vandrelView, this))->deleteLater();
            // Only the keeper's reference now holds the view until the event loop deletes the
            // keeper.
            vandrelView = vorn::Pointer<VandrelView>();
        }
        // Offered again, depending only on the Windows version.
        installAction->setEnabled(DriverInstaller::isWindowsVersionSupported());
        MessageLog::post(MessageLog::MESSAGE_INFO, MessageLog::SOURCE_INSTALLER,
                         SuiteNls::msg(SuiteNls::VANDREL_DRIVER_DEINSTALLED));
    } catch (const vorn::Pointer<vorn::Exception>& e) {
        MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_INSTALLER, e->getMessage());
    }
}

void ZelSuiteView::notifyLocalZelStarted() {
    assertGuiThread("ZelSuiteView::notifyLocalZelStarted");
    startVandrel();
    // The services connect only now, after the local ZelService child reports that it is ready.
    connectServices();
    emit localZelStarted();
}

void ZelSuiteView::connectServices() {
    for (const vorn::Pointer<ZelServiceView>& view : serviceViews) {
        view->connect();
    }
    fitTreeWidth();
}

void ZelSuiteView::disconnectServices() {
    for (const vorn::Pointer<ZelServiceView>& view : serviceViews) {
        view->disconnect();
    }
}

void ZelSuiteView::notifyTreeItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* /*previous*/) {
    assertGuiThread("ZelSuiteView::notifyTreeItemChanged");
    // Counted before the checks below, so every change, even to no item, makes an older call's
    // selection stale.
    const unsigned int selection = ++selections;
    if (current == nullptr) {
        return;
    }
    // An entry without stored data reads 0 and makes no dialog.
    quintptr address = current->data(0, Qt::UserRole).value<quintptr>();
    if (address == 0) {
        return;
    }
    BaseView* view = reinterpret_cast<BaseView*>(address);
    // The container may hold the new dialog back while the old one ends its work, and show it
    // later.
    dialogContainer->setDialog(view->createDialog());
    // The dialog that went may have ended its work in a modal loop, in which the connection dropped:
    // then the view is gone with its entry, and the newer selection has set the toolbar already.
    if (selection != selections) {
        return;
    }

    std::vector<QAction*> actions = view->getActions();
    // The toolbar is rebuilt from the view's current actions and hidden when there are none.
    toolbar->clear();
    for (QAction* action : actions) {
        toolbar->addAction(action);
    }
    toolbar->setVisible(!actions.empty());
}

void ZelSuiteView::closeEvent(QCloseEvent* event) {
    bool inUse = false;
    if (!vandrelView.isNull()) {
        try {
            // Any nonzero client count means programs are using the virtual port.
            inUse = vandrelView->queryClients() != 0;
        } catch (const vorn::Exception& e) {
            // An answer that is no number: programs may use the port, so the user decides.
            MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_VANDREL, e.getMessage());
            inUse = true;
        }
    }
    if (inUse) {
        QMessageBox::StandardButton answer =
            QMessageBox::question(this, toQString(SuiteNls::msg(SuiteNls::ARE_YOU_SURE)),
                                  toQString(SuiteNls::msg(SuiteNls::VANDREL_CLIENTS_CONNECTED)),
                                  QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    // The window closes whether or not the stops below succeed.
    event->accept();
    stopAll();
}

void ZelSuiteView::stopAll() {
    // The dialog on show ends its work first, before the children and connections it may use go.
    dialogContainer->shutdown();
    if (!vandrelView.isNull()) {
        vandrelView->stopProcess();
    }
    {
        // The system entries go: the window that closes makes no dialog for the entry selected instead.
        const QSignalBlocker quiet(tree);
        disconnectServices();
    }
    // The local ZelService child is stopped last, after the service connections to it are gone.
    zelServiceStarter.stopProcess();
}

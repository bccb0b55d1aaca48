/*
 * Builds one system's tree entry with its text, icon and a pointer back to this view, and then
 * builds one child view for each function group the system supports. System events arrive through
 * the SystemModel member, which re-emits the listener calls as signals. A restart clears the
 * system's repository, rebuilds the text and the group views, and refreshes the dialog made last,
 * if it still exists. The destructor detaches the model before removing and deleting the entry.
 */
#include "zelsuite/system/DigitalSystemView.h"

#include <QIcon>
#include <QTreeWidgetItem>

#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/Repository.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/system/ConfigHsi88Dlg.h"
#include "zelsuite/system/ConfigUnknownSystemDlg.h"
#include "zelsuite/system/ConfigVelmoraDlg.h"

vorn::Logger DigitalSystemView::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "DigitalSystemView");

DigitalSystemView::DigitalSystemView(QTreeWidgetItem* entry,
                                     vorn::Pointer<zel_client::DigitalSystem> digitalSystem)
    : QObject(nullptr), treeItem(nullptr), parentEntry(entry), system(digitalSystem) {
    treeItem = new QTreeWidgetItem(QTreeWidgetItem::Type);
    showName();
    // The entry stores the view as a BaseView pointer in UserRole, passed through quintptr.
    // Readers must cast it back to BaseView*, not to DigitalSystemView*, because with several base
    // classes the two addresses can differ.
    treeItem->setData(0, Qt::UserRole,
                      QVariant::fromValue(reinterpret_cast<quintptr>(static_cast<BaseView*>(this))));
    treeItem->setIcon(0, QIcon(QStringLiteral(":/resources/IconSystem.png")));
    entry->addChild(treeItem);
    // In the constructor the entry has no children yet, so the clearing loop does nothing.
    organizeFunctionGroupViews();
    // Both connections are made before attach, so an event reported as soon as the model listens
    // already reaches the slots.
    connect(&model, &SystemModel::systemError, this, &DigitalSystemView::showSystemError);
    connect(&model, &SystemModel::systemRestarted, this, &DigitalSystemView::showRestart);
    model.attach(digitalSystem);
}

DigitalSystemView::~DigitalSystemView() {
    // Waits for a listener call under way; what it queued goes with this object.
    model.attach(vorn::Pointer<zel_client::DigitalSystem>());
    parentEntry->removeChild(treeItem);
    delete treeItem;
}

void DigitalSystemView::showName() {
    assertGuiThread("DigitalSystemView::showName");
    std::string text = system->getName() + " " + system->getPort();
    if (!system->isActive()) {
        text += " (" + SuiteNls::msg(SuiteNls::INACTIVE) + ")";
    }
    treeItem->setText(0, toQString(text));
}

void DigitalSystemView::organizeFunctionGroupViews() {
    assertGuiThread("DigitalSystemView::organizeFunctionGroupViews");
    // The entries taken out belong to nobody any more.
    while (treeItem->childCount() > 0) {
        delete treeItem->takeChild(0);
    }
    if (!system->isActive()) {
        return;
    }
    // Power stays null when the system does not support it; each group view below gets the same
    // pointer.
    vorn::Pointer<zel_client::FunctionGroupPower> power;
    if (system->isFgPowerSupported()) {
        power = system->getFunctionGroupPower();
    }
    if (system->isFgControlSupported()) {
        trainControlView = vorn::DynamicPointer<TrainControlView>(
            new TrainControlView(treeItem, system->getFunctionGroupControl(), power));
    }
    if (system->isFgSwitchSupported()) {
        keyboardView = vorn::DynamicPointer<KeyboardView>(
            new KeyboardView(treeItem, system->getFunctionGroupSwitch(), power));
    }
    if (system->isFgFeedbackSupported()) {
        feedbackMonitorView = vorn::DynamicPointer<FeedbackMonitorView>(
            new FeedbackMonitorView(treeItem, system->getFunctionGroupFeedback(), power));
    }
    if (system->isFgProgramSupported()) {
        vorn::Pointer<zel_client::FunctionGroupProgram> program = system->getFunctionGroupProgram();
        locoProgrammerView =
            vorn::DynamicPointer<LocoProgrammerView>(new LocoProgrammerView(treeItem, program));
        // The finder shares the program group with the programmer and is made only when that group
        // supports it.
        if (program->isQuenorFinderSupported()) {
            quenorFinderView =
                vorn::DynamicPointer<QuenorFinderView>(new QuenorFinderView(treeItem, program));
        }
    }
}

DigitalSystemDlg* DigitalSystemView::makeDialog() {
    // Type numbers choose the dialog: 0 unknown, 1 Velmora, 2 HSI-88. Any other value gives null.
    switch (system->getSystemType()) {
    case 0:
        return new ConfigUnknownSystemDlg();
    case 1:
        return new ConfigVelmoraDlg(system);
    case 2:
        return new ConfigHsi88Dlg(system);
    default:
        return nullptr;
    }
}

BaseDialog* DigitalSystemView::createDialog() {
    DigitalSystemDlg* dialog = makeDialog();
    if (dialog != nullptr) {
        // Only a non-null dialog is remembered, so a type without a dialog leaves the earlier
        // dialog in lastDialog.
        lastDialog = dialog;
    }
    return dialog;
}

void DigitalSystemView::notifySystemError(std::string text, uint32_t errorCode) {
    model.notifySystemError(text, errorCode);
}

void DigitalSystemView::notifySystemRestart() {
    model.notifySystemRestart();
}

void DigitalSystemView::showSystemError(QString text, unsigned int errorCode) {
    // The system type is the log source, and the code is appended in parentheses; for example,
    // text "Overload" with code 7 logs "Overload (7)".
    MessageLog::post(MessageLog::MESSAGE_INFO, static_cast<int>(system->getSystemType()),
                     text + QStringLiteral(" (%1)").arg(errorCode));
}

void DigitalSystemView::showRestart() {
    // The repository is cleared first, then the text and group views are rebuilt from the reread
    // system, and the dialog is refreshed last.
    clearRepository();
    showName();
    organizeFunctionGroupViews();
    refreshSystemInfo();
}

void DigitalSystemView::clearRepository() {
    assertGuiThread("DigitalSystemView::clearRepository");
    Repository::clear(system->getId());
}

void DigitalSystemView::refreshSystemInfo() {
    assertGuiThread("DigitalSystemView::refreshSystemInfo");
    // QPointer turns null once the dialog has been deleted, so a dialog that is gone is skipped.
    if (!lastDialog.isNull()) {
        lastDialog->showSystemInfo();
    }
}

/*
 * Builds the header row and the Apply/Discard panel shared by the system settings dialogs, and
 * provides error reporting and storing. The constructor makes unparented widgets, and assemble
 * lays them into the dialog's layout, which makes the dialog their owner; it therefore belongs
 * after construction and only once. store runs a StoreJob through BusyJob::perform, and the job
 * sets a flag on the caller's stack, which store then returns. BusyCursor holds the wait cursor
 * for as long as the object lives.
 */
#include "zelsuite/system/SystemDlgFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "vorn/core/Exception.h"
#include "zelsuite/common/BusyJob.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"

namespace {

// Names and versions come from the service: never read as markup.
QLabel* plainLabel(const QString& content = QString()) {
    QLabel* label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    return label;
}

class StoreJob : public BusyJob {
public:
    StoreJob(QProgressDialog* dialog, vorn::Pointer<zel_client::DigitalSystem> target,
             vorn::Pointer<zel_client::CfgSystem> settings, bool& done)
        : BusyJob(dialog), system(target), configuration(settings), stored(done) {}

protected:
    // This runs on the job's thread. stored is set only after setCfgSystem returns, so if that
    // call throws, stored stays false.
    void execute() override {
        system->setCfgSystem(configuration);
        stored = true;
    }

private:
    vorn::Pointer<zel_client::DigitalSystem> system;
    vorn::Pointer<zel_client::CfgSystem> configuration;
    // Read by the GUI thread once the job's thread has been joined.
    bool& stored;
};

} // namespace

SystemDlgFrame::SystemDlgFrame(int panelMargin) {
    nameLabel = plainLabel();
    nameLabel->setObjectName("nameLabel");
    versionLabel = plainLabel();
    versionLabel->setObjectName("versionLabel");
    enabledBox = new QCheckBox(toQString(SuiteNls::msg(SuiteNls::ACTIVE)));
    enabledBox->setObjectName("enabledBox");

    buttonPanel = new QWidget();
    buttonPanel->setObjectName("buttonPanel");
    // Apply and Discard start disabled as a group because their shared panel is disabled.
    buttonPanel->setEnabled(false);
    applyButton = new QPushButton(toQString(SuiteNls::msg(SuiteNls::APPLY)));
    applyButton->setObjectName("applyButton");
    discardButton = new QPushButton(toQString(SuiteNls::msg(SuiteNls::DISCARD)));
    discardButton->setObjectName("discardButton");
    QHBoxLayout* buttons = new QHBoxLayout(buttonPanel);
    // Any negative margin keeps the layout's default, while 0 removes the margin.
    if (panelMargin >= 0) {
        buttons->setContentsMargins(panelMargin, panelMargin, panelMargin, panelMargin);
    }
    buttons->addWidget(applyButton);
    buttons->addWidget(discardButton);
    buttons->addStretch();
}

void SystemDlgFrame::assemble(QWidget* dialog, QWidget* settingsArea) {
    QHBoxLayout* header = new QHBoxLayout();
    header->addWidget(nameLabel);
    header->addWidget(plainLabel(toQString(SuiteNls::msg(SuiteNls::VERSION))));
    header->addWidget(versionLabel);
    header->addStretch();
    header->addWidget(enabledBox);

    // Installing the layout on the dialog reparents the labels, the box, the panel and the
    // settings area to the dialog.
    QVBoxLayout* layout = new QVBoxLayout(dialog);
    layout->addLayout(header);
    layout->addWidget(settingsArea);
    layout->addWidget(buttonPanel);
}

void SystemDlgFrame::showSystemInfo(zel_client::DigitalSystem& system) {
    nameLabel->setText(toQString(system.getName()));
    vorn::Pointer<zel_client::Version> version = system.getVersion();
    // Without a version the label is cleared, so it does not keep showing earlier text.
    versionLabel->setText(version.isNull() ? QString() : toQString(version->text));
}

void SystemDlgFrame::reportError(const vorn::Exception& failure) {
    MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_ZEL, failure.getMessage());
}

bool SystemDlgFrame::store(QWidget* dialog, vorn::Pointer<zel_client::DigitalSystem> system,
                           vorn::Pointer<zel_client::CfgSystem> configuration) {
    bool stored = false;
    // perform returns only after the job has ended, which is why stored can live on this stack and
    // be read afterwards.
    BusyJob::perform(dialog, toQString(SuiteNls::msg(SuiteNls::SETTINGS)),
                     toQString(SuiteNls::msg(SuiteNls::SETTINGS_APPLYING)), QString(),
                     [&](QProgressDialog* busy) {
                         return vorn::Pointer<BusyJob>(vorn::DynamicPointer<StoreJob>(
                             new StoreJob(busy, system, configuration, stored)));
                     });
    return stored;
}

BusyCursor::BusyCursor() {
    // Override cursors stack, so each constructor is matched by exactly one restore in the
    // destructor; copying is deleted to keep that pairing.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor() {
    QApplication::restoreOverrideCursor();
}

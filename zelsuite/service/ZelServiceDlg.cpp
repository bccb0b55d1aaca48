#include "zelsuite/service/ZelServiceDlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "vorn/core/Exception.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/config/ConfigManager.h"

vorn::Logger ZelServiceDlg::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "ZelServiceDlg");

namespace {

QString text(unsigned int id) {
    return toQString(SuiteNls::msg(id));
}

// Texts of the program and of peers are never read as markup.
QLabel* plainLabel(const QString& content = QString()) {
    QLabel* label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void logError(const vorn::Exception& e) {
    MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_ZEL, e.getMessage());
}

} // namespace

ZelServiceDlg::ZelServiceDlg(vorn::Pointer<zel_client::ZelService> zelService,
                             vorn::Pointer<CfgSuiteService> config)
    : buttonBar(nullptr), settingsGroup(nullptr), versionLabel(nullptr), activeBox(nullptr),
      hostEdit(nullptr), portBox(nullptr), service(zelService), cfg(config), loading(false) {
    versionLabel = plainLabel();
    versionLabel->setObjectName("versionLabel");
    activeBox = new QCheckBox(text(SuiteNls::ACTIVE));
    activeBox->setObjectName("activeBox");
    QHBoxLayout* header = new QHBoxLayout();
    header->addWidget(plainLabel(text(SuiteNls::ZEL_SERVICE)));
    header->addWidget(versionLabel);
    header->addStretch();
    header->addWidget(activeBox);

    settingsGroup = new QGroupBox(text(SuiteNls::CONNECTION));
    settingsGroup->setObjectName("settingsGroup");
    settingsGroup->setEnabled(false);
    hostEdit = new QLineEdit();
    hostEdit->setObjectName("hostEdit");
    portBox = new QSpinBox();
    portBox->setObjectName("portBox");
    portBox->setRange(1, 65535);
    QHBoxLayout* connectionRow = new QHBoxLayout();
    connectionRow->addWidget(plainLabel(text(SuiteNls::ZEL_HOST)));
    connectionRow->addWidget(hostEdit);
    connectionRow->addWidget(plainLabel(text(SuiteNls::PORT)));
    connectionRow->addWidget(portBox);
    connectionRow->addStretch();
    QVBoxLayout* groupLayout = new QVBoxLayout(settingsGroup);
    groupLayout->setContentsMargins(20, 20, 20, 20);
    groupLayout->addLayout(connectionRow);
    groupLayout->addStretch();

    buttonBar = new QWidget();
    buttonBar->setObjectName("buttonBar");
    buttonBar->setEnabled(false);
    QPushButton* apply = new QPushButton(text(SuiteNls::APPLY));
    apply->setObjectName("applyButton");
    QPushButton* discard = new QPushButton(text(SuiteNls::DISCARD));
    discard->setObjectName("discardButton");
    QHBoxLayout* buttons = new QHBoxLayout(buttonBar);
    buttons->addWidget(apply);
    buttons->addWidget(discard);
    buttons->addStretch();

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(settingsGroup);
    layout->addWidget(buttonBar);

    connect(apply, &QPushButton::clicked, this, &ZelServiceDlg::save);
    connect(discard, &QPushButton::clicked, this, &ZelServiceDlg::load);
    connect(activeBox, &QCheckBox::toggled, this, &ZelServiceDlg::setSettingsEnabled);
    connect(activeBox, &QCheckBox::toggled, this, &ZelServiceDlg::notifySettingsChanged);
    connect(hostEdit, &QLineEdit::textEdited, this, &ZelServiceDlg::notifySettingsChanged);
    connect(portBox, qOverload<int>(&QSpinBox::valueChanged), this, &ZelServiceDlg::notifySettingsChanged);
}

ZelServiceDlg::~ZelServiceDlg() = default;

void ZelServiceDlg::showEvent(QShowEvent* event) {
    BaseDialog::showEvent(event);
    repaint();
    load();
}

void ZelServiceDlg::showVersion() {
    if (service.isNull() || !service->isConnected()) {
        versionLabel->setText(text(SuiteNls::NOT_CONNECTED));
        return;
    }
    vorn::Pointer<zel_client::Version> version = service->queryVersion();
    char number[32];
    std::snprintf(number, sizeof number, " %u.%02u", static_cast<unsigned int>(version->version / 100),
                  static_cast<unsigned int>(version->version % 100));
    versionLabel->setText(toQString(version->text + number));
}

void ZelServiceDlg::load() {
    assertGuiThread("ZelServiceDlg::load");
    loading = true;
    try {
        // The settings first: a service that does not answer the version leaves them shown all the same.
        activeBox->setChecked(cfg->isEnabled());
        hostEdit->setText(toQString(cfg->getHost()));
        // A port outside the box's range shows as its nearest bound.
        portBox->setValue(static_cast<int>(std::min<uint32_t>(cfg->getPort(), 65535)));
        buttonBar->setEnabled(false);
        showVersion();
    } catch (const vorn::Exception& e) {
        logError(e);
    }
    loading = false;
}

void ZelServiceDlg::save() {
    assertGuiThread("ZelServiceDlg::save");
    // A host of blanks names no service: the entry would read "Digitalsystems at " and every connect
    // would fail. It is refused before anything is stored; Apply stays on for the corrected host.
    if (hostEdit->text().trimmed().isEmpty()) {
        QMessageBox::warning(this, text(SuiteNls::ERROR_TITLE), text(SuiteNls::HOST_EMPTY));
        hostEdit->setFocus();
        return;
    }
    try {
        cfg->setEnabled(activeBox->isChecked());
        cfg->setHost(toLatin1(hostEdit->text()));
        cfg->setPort(static_cast<uint32_t>(portBox->value()));
        ConfigManager::saveCfgSuite(suiteConfig);
        emit settingsApplied();
        showVersion();
        buttonBar->setEnabled(false);
    } catch (const vorn::Exception& e) {
        logError(e);
    }
}

void ZelServiceDlg::setService(vorn::Pointer<zel_client::ZelService> connected) {
    service = connected;
}

void ZelServiceDlg::setSettingsEnabled(bool on) {
    settingsGroup->setEnabled(on);
}

void ZelServiceDlg::notifySettingsChanged() {
    if (!loading) {
        buttonBar->setEnabled(true);
    }
}

/*
 * Builds the keyboard dialog's settings row above the decoder page and ties together protocol
 * choice, range list, Apply and track power. Choosing a protocol sets protocolIndex and refills
 * the ranges from that protocol's max address in steps of elementsPerRange. Apply passes the
 * chosen range to the page and saves both indexes in the system's repository. The constructor ends
 * with loadData, which restores and applies a saved choice when it fits the current lists. The
 * page's enabled state follows the PowerModel's signal, or is switched on at apply time when there
 * is no power group.
 */
#include "zelsuite/keyboard/KeyboardDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "vorn/core/Exception.h"
#include "zel_client/model/DigitalSystem.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/PowerDlg.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/ShownElements.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/keyboard/KeyboardData.h"
#include "zelsuite/keyboard/KeyboardWidget.h"

KeyboardDlg::KeyboardDlg(vorn::Pointer<zel_client::FunctionGroupSwitch> switchFunctionGroup,
                         vorn::Pointer<zel_client::FunctionGroupPower> powerFunctionGroup)
    : switchGroup(switchFunctionGroup), powerGroup(powerFunctionGroup), keyboardWidget(nullptr),
      powerDlg(nullptr), protocolBox(nullptr), rangeBox(nullptr), applyButton(nullptr), protocolIndex(-1),
      elementsPerRange(shownElements(suiteConfig->getShownKeyboardElements())) {
    keyboardWidget = new KeyboardWidget(switchFunctionGroup);
    QVBoxLayout* layout = new QVBoxLayout();
    // createSettingsLayout must run before the tab order below: it creates protocolBox, rangeBox,
    // applyButton and powerDlg, which are null until then.
    layout->addLayout(createSettingsLayout());
    layout->addWidget(keyboardWidget, 1);
    setLayout(layout);

    // The keyboard follows the row from left to right, then the page.
    setTabOrder(protocolBox, rangeBox);
    setTabOrder(rangeBox, applyButton);
    QWidget* last = applyButton;
    // Without a power group powerDlg stays null and the tab chain goes straight from Apply to the
    // page.
    if (powerDlg != nullptr) {
        setTabOrder(applyButton, powerDlg->getStopButton());
        setTabOrder(powerDlg->getStopButton(), powerDlg->getGoButton());
        last = powerDlg->getGoButton();
    }
    setTabOrder(last, keyboardWidget);

    connect(&powerModel, &PowerModel::powerChanged, this, &KeyboardDlg::updatePower);
    powerModel.attach(powerFunctionGroup);
    repository = Repository::getRepository(switchFunctionGroup->getSystem()->getId());
    loadData();
}

KeyboardDlg::~KeyboardDlg() {
    powerModel.attach(vorn::Pointer<zel_client::FunctionGroupPower>());
    delete keyboardWidget;
}

QHBoxLayout* KeyboardDlg::createSettingsLayout() {
    QLabel* rangeLabel = new QLabel(toQString(SuiteNls::msg(SuiteNls::ADDRESS_RANGE)));
    rangeBox = new QComboBox();
    rangeBox->setObjectName("rangeBox");
    rangeLabel->setBuddy(rangeBox);

    QLabel* protocolLabel = new QLabel(toQString(SuiteNls::msg(SuiteNls::PROTOCOL)));
    protocolBox = new QComboBox();
    protocolBox->setObjectName("protocolBox");
    protocolLabel->setBuddy(protocolBox);

    applyButton = new QPushButton(toQString(SuiteNls::msg(SuiteNls::APPLY)));
    applyButton->setObjectName("applyButton");
    connect(applyButton, &QPushButton::clicked, this, &KeyboardDlg::notifyApplyBtnClicked);
    applyButton->setEnabled(false);

    // Connected before the list is filled, so adding the first item (which makes it current) and
    // selecting the default both reach notifyProtocolIndexChanged. That sets protocolIndex and
    // fills the ranges, which is why rangeBox and applyButton must already exist here.
    connect(protocolBox, &QComboBox::currentIndexChanged, this, &KeyboardDlg::notifyProtocolIndexChanged);
    protocols = switchGroup->getDecoderProtocols();
    for (int32_t i = 0; i < protocols.size(); ++i) {
        vorn::Pointer<zel_client::DecoderProtocol> protocol = *protocols[i];
        protocolBox->addItem(toQString(protocol->getDescription()));
        // With several defaults the last one stays current; with none, the first entry does.
        if (protocol->isDefault()) {
            protocolBox->setCurrentIndex(i);
        }
    }

    if (!powerGroup.isNull()) {
        powerDlg = new PowerDlg(powerGroup);
    }

    QHBoxLayout* row = new QHBoxLayout();
    row->addWidget(protocolLabel);
    row->addWidget(protocolBox);
    row->addWidget(rangeLabel);
    row->addWidget(rangeBox);
    row->addWidget(applyButton);
    row->addStretch();
    if (powerDlg != nullptr) {
        row->addWidget(powerDlg);
    }
    return row;
}

vorn::Pointer<zel_client::DecoderProtocol> KeyboardDlg::chosenProtocol() const {
    if (protocolIndex < 0 || protocolIndex >= protocols.size()) {
        return vorn::Pointer<zel_client::DecoderProtocol>();
    }
    return *protocols[protocolIndex];
}

void KeyboardDlg::notifyProtocolIndexChanged(int index) {
    assertGuiThread("KeyboardDlg::notifyProtocolIndexChanged");
    protocolIndex = index;
    fillAddressRanges();
}

uint32_t KeyboardDlg::countElements(uint32_t first, uint32_t maxAddress) const {
    return elementsFrom(first, maxAddress, elementsPerRange);
}

void KeyboardDlg::fillAddressRanges() {
    rangeBox->clear();
    vorn::Pointer<zel_client::DecoderProtocol> protocol = chosenProtocol();
    // A max of 0, as for a null protocol, leaves the list empty and Apply disabled. first counts
    // in 64 bits so that adding elementsPerRange cannot wrap past a max near the uint32 limit.
    // E.g. max 10 with 4 per range lists 1 - 4, 5 - 8, 9 - 10.
    const uint32_t max = protocol.isNull() ? 0 : protocol->getMaxAddress();
    // A protocol without addresses has no range.
    for (uint64_t first = 1; first <= max; first += elementsPerRange) {
        const uint32_t start = static_cast<uint32_t>(first);
        const uint32_t last = start + countElements(start, max) - 1;
        rangeBox->addItem(QStringLiteral("%1 - %2").arg(start).arg(last));
    }
    applyButton->setEnabled(rangeBox->count() > 0);
}

void KeyboardDlg::applySettings() {
    vorn::Pointer<zel_client::DecoderProtocol> protocol = chosenProtocol();
    const int range = rangeBox->currentIndex();
    if (protocol.isNull() || range < 0) {
        return;
    }
    const uint32_t max = protocol->getMaxAddress();
    // The range index maps back to its first address: index 2 with 4 per range gives 2*4+1 = 9.
    // The 64-bit product keeps a large index from wrapping, and a first address past max is
    // refused.
    const uint64_t first64 = static_cast<uint64_t>(range) * elementsPerRange + 1;
    if (first64 > max) {
        return;
    }
    const uint32_t first = static_cast<uint32_t>(first64);
    const uint32_t count = countElements(first, max);
    try {
        keyboardWidget->setDecoders(protocol, first, count);
        if (powerGroup.isNull()) {
            // Nothing to wait for: a system without a power group switches whenever asked.
            keyboardWidget->setEnabled(true);
        } else {
            // With a power group the page follows the current power state at once, not only on its
            // next change.
            updatePower();
        }
    } catch (const vorn::Exception& e) {
        MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_ZEL, e.getMessage());
    }
}

void KeyboardDlg::updatePower() {
    assertGuiThread("KeyboardDlg::updatePower");
    if (!powerGroup.isNull()) {
        keyboardWidget->setEnabled(powerGroup->isPower());
    }
}

void KeyboardDlg::notifyPowerChanged(bool on) {
    powerModel.notifyPowerChanged(on);
}

void KeyboardDlg::notifyShortCircuit(bool on) {
    powerModel.notifyShortCircuit(on);
}

void KeyboardDlg::notifyApplyBtnClicked(bool /*checked*/) {
    assertGuiThread("KeyboardDlg::notifyApplyBtnClicked");
    // saveData runs even when applySettings returned early or logged a failure, so the stored
    // choice is always what the boxes show.
    applySettings();
    saveData();
}

void KeyboardDlg::saveData() {
    // An empty list stores -1 for its index; loadData rejects such a record.
    repository->setData(KeyboardData::recordName, vorn::DynamicPointer<KeyboardData>(new KeyboardData(
                                                      protocolIndex, rangeBox->currentIndex())));
}

void KeyboardDlg::loadData() {
    vorn::Pointer<RepositoryData> record = repository->getData(KeyboardData::recordName);
    KeyboardData* keyboardData = record.isNull() ? nullptr : dynamic_cast<KeyboardData*>(&*record);
    // Two services' systems of one id share the record, a service may list fewer protocols after a
    // reconnection and the page size may have changed since: a choice that names no entry of these
    // lists is not this dialog's.
    if (keyboardData == nullptr || keyboardData->getProtocolIndex() < 0 ||
        keyboardData->getProtocolIndex() >= protocols.size()) {
        return;
    }
    const uint32_t max = (*protocols[keyboardData->getProtocolIndex()])->getMaxAddress();
    // The number of ranges fillAddressRanges would list, by ceiling division: max 10 with 4 per
    // range gives (10-1)/4+1 = 3, so range indexes 0 ... 2 pass.
    const int64_t ranges = max == 0 ? 0 : (static_cast<int64_t>(max) - 1) / elementsPerRange + 1;
    if (keyboardData->getRangeIndex() < 0 || keyboardData->getRangeIndex() >= ranges) {
        return;
    }
    protocolIndex = keyboardData->getProtocolIndex();
    // The combo box signals only when the index differs; the explicit fillAddressRanges covers an
    // entry that is already current, and protocolIndex is set first for the same case.
    protocolBox->setCurrentIndex(protocolIndex);
    fillAddressRanges();
    rangeBox->setCurrentIndex(keyboardData->getRangeIndex());
    applySettings();
}

#include "zelsuite/traincontrol/TrainControlDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "vorn/core/Exception.h"
#include "zel_client/model/DigitalSystem.h"
#include "zelsuite/common/FlowLayout.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/PowerDlg.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/traincontrol/TrainControlData.h"
#include "zelsuite/traincontrol/TrainControlWidget.h"

TrainControlDlg::TrainControlDlg(vorn::Pointer<zel_client::FunctionGroupControl> controlFunctionGroup,
                                 vorn::Pointer<zel_client::FunctionGroupPower> powerFunctionGroup)
    : controlGroup(controlFunctionGroup), powerGroup(powerFunctionGroup), trainControlWidget(nullptr),
      powerDlg(nullptr), addressBox(nullptr), protocolBox(nullptr), applyButton(nullptr), protocolIndex(-1) {
    trainControlWidget = new TrainControlWidget();
    QVBoxLayout* layout = new QVBoxLayout();
    layout->addLayout(createSettingsLayout());
    layout->addWidget(trainControlWidget, 1);
    setLayout(layout);

    // The keyboard follows the row from left to right, then the panel.
    setTabOrder(protocolBox, addressBox);
    setTabOrder(addressBox, applyButton);
    QWidget* last = applyButton;
    if (powerDlg != nullptr) {
        setTabOrder(applyButton, powerDlg->getStopButton());
        setTabOrder(powerDlg->getStopButton(), powerDlg->getGoButton());
        last = powerDlg->getGoButton();
    }
    setTabOrder(last, trainControlWidget);

    repository = Repository::getRepository(controlFunctionGroup->getSystem()->getId());
    loadData();
}

TrainControlDlg::~TrainControlDlg() {
    delete trainControlWidget;
}

namespace {

// A label and its box as one piece of the settings row.
QWidget* labelled(QLabel* label, QWidget* box) {
    QWidget* piece = new QWidget();
    QHBoxLayout* layout = new QHBoxLayout(piece);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(box);
    return piece;
}

} // namespace

QLayout* TrainControlDlg::createSettingsLayout() {
    QLabel* addressLabel = new QLabel(toQString(SuiteNls::msg(SuiteNls::ADDRESS)));
    addressBox = new QSpinBox();
    addressBox->setObjectName("addressBox");
    addressLabel->setBuddy(addressBox);

    QLabel* protocolLabel = new QLabel(toQString(SuiteNls::msg(SuiteNls::PROTOCOL)));
    protocolBox = new QComboBox();
    protocolBox->setObjectName("protocolBox");
    protocolLabel->setBuddy(protocolBox);
    connect(protocolBox, &QComboBox::currentIndexChanged, this, &TrainControlDlg::notifyProtocolIndexChanged);

    protocols = controlGroup->getLocoProtocols();
    for (int32_t i = 0; i < protocols.size(); ++i) {
        vorn::Pointer<zel_client::LocoProtocol> protocol = *protocols[i];
        protocolBox->addItem(toQString(protocol->getDescription()));
        if (protocol->isDefault()) {
            protocolBox->setCurrentIndex(i);
        }
    }

    applyButton = new QPushButton(toQString(SuiteNls::msg(SuiteNls::APPLY)));
    applyButton->setObjectName("applyButton");
    connect(applyButton, &QPushButton::clicked, this, &TrainControlDlg::notifyApplyBtnClicked);
    // Nothing to apply without a protocol.
    applyButton->setEnabled(protocols.size() > 0);

    if (!powerGroup.isNull()) {
        powerDlg = new PowerDlg(powerGroup);
    }

    // Left to right; what has no room in the dialog's width goes on in a row below, so that the
    // power buttons stay in sight beside a long protocol name.
    FlowLayout* row = new FlowLayout(6);
    row->addWidget(labelled(protocolLabel, protocolBox));
    row->addWidget(labelled(addressLabel, addressBox));
    row->addWidget(applyButton);
    if (powerDlg != nullptr) {
        row->addWidget(powerDlg);
    }
    return row;
}

vorn::Pointer<zel_client::LocoProtocol> TrainControlDlg::chosenProtocol() const {
    if (protocolIndex < 0 || protocolIndex >= protocols.size()) {
        return vorn::Pointer<zel_client::LocoProtocol>();
    }
    return *protocols[protocolIndex];
}

void TrainControlDlg::notifyProtocolIndexChanged(int index) {
    assertGuiThread("TrainControlDlg::notifyProtocolIndexChanged");
    protocolIndex = index;
    updateAddressRange();
}

void TrainControlDlg::updateAddressRange() {
    vorn::Pointer<zel_client::LocoProtocol> protocol = chosenProtocol();
    if (protocol.isNull()) {
        return;
    }
    addressBox->setRange(1, static_cast<int>(protocol->getMaxAddress()));
}

void TrainControlDlg::applySettings() {
    vorn::Pointer<zel_client::LocoProtocol> protocol = chosenProtocol();
    if (protocol.isNull()) {
        return;
    }
    try {
        const uint32_t address = static_cast<uint32_t>(addressBox->value());
        const bool cached =
            !controlGroup
                 ->findLocoDecoder(zel_client::FunctionGroupControl::createDecoderKey(protocol, address))
                 .isNull();
        vorn::Pointer<zel_client::LocoDecoder> decoder =
            controlGroup->getLocoDecoder(protocol, address, true);
        // A new decoder has just asked; a kept one may hold what the layout no longer has (a station
        // restarted meanwhile, a control program took the locomotive over), so it asks again.
        if (cached) {
            decoder->queryLocoData();
        }
        trainControlWidget->setLocoDecoder(decoder);
    } catch (const vorn::Exception& e) {
        MessageLog::post(MessageLog::MESSAGE_ERROR, MessageLog::SOURCE_ZEL, e.getMessage());
    }
}

void TrainControlDlg::notifyApplyBtnClicked(bool /*checked*/) {
    assertGuiThread("TrainControlDlg::notifyApplyBtnClicked");
    applySettings();
    saveData();
}

void TrainControlDlg::saveData() {
    repository->setData(
        TrainControlData::recordName,
        vorn::DynamicPointer<TrainControlData>(new TrainControlData(protocolIndex, addressBox->value())));
}

void TrainControlDlg::loadData() {
    vorn::Pointer<RepositoryData> record = repository->getData(TrainControlData::recordName);
    if (record.isNull()) {
        return;
    }
    vorn::Pointer<TrainControlData> controlData = record;
    // Two services' systems of one id share the record, and a service may list fewer protocols after a
    // reconnection: a choice that names no protocol of this list is not this dialog's.
    if (controlData->getProtocolIndex() < 0 || controlData->getProtocolIndex() >= protocols.size()) {
        return;
    }
    protocolIndex = controlData->getProtocolIndex();
    protocolBox->setCurrentIndex(protocolIndex);
    updateAddressRange();
    addressBox->setValue(controlData->getAddress());
    applySettings();
}

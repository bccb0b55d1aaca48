/*
 * Builds the feedback monitor dialog: a row with bus and address-range choices, an apply button
 * and an optional power control, above the monitor widget. Choosing a bus refills the range list
 * with pages of elementsPerRange addresses. Apply shows the chosen page in the widget and stores
 * both indexes in the system's repository. The constructor restores a stored choice through
 * loadData when it still fits the lists. busIndex mirrors the bus box and is what chosenBus reads.
 */
#include "zelsuite/feedback/FeedbackMonitorDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "zel_client/model/DigitalSystem.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/PowerDlg.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/ShownElements.h"
#include "zelsuite/common/SuiteNls.h"
#include "zelsuite/config/CfgSuite.h"
#include "zelsuite/feedback/FeedbackMonitorData.h"
#include "zelsuite/feedback/FeedbackMonitorWidget.h"

FeedbackMonitorDlg::FeedbackMonitorDlg(vorn::Pointer<zel_client::FunctionGroupFeedback> feedbackFunctionGroup,
                                       vorn::Pointer<zel_client::FunctionGroupPower> powerFunctionGroup)
    : feedbackGroup(feedbackFunctionGroup), powerGroup(powerFunctionGroup), monitorWidget(nullptr),
      powerDlg(nullptr), busBox(nullptr), rangeBox(nullptr), applyButton(nullptr), busIndex(-1),
      elementsPerRange(shownElements(suiteConfig->getShownFeedbackElements())) {
    monitorWidget = new FeedbackMonitorWidget(feedbackFunctionGroup);

    applyButton = new QPushButton(toQString(SuiteNls::msg(SuiteNls::APPLY)));
    applyButton->setObjectName("applyButton");
    applyButton->setEnabled(false);
    connect(applyButton, &QPushButton::clicked, this, &FeedbackMonitorDlg::notifyApplyBtnClicked);

    QLabel* rangeLabel = new QLabel(toQString(SuiteNls::msg(SuiteNls::ADDRESS_RANGE)));
    rangeBox = new QComboBox();
    rangeBox->setObjectName("rangeBox");
    rangeLabel->setBuddy(rangeBox);

    QLabel* busLabel = new QLabel(toQString(SuiteNls::msg(SuiteNls::BUS)));
    busBox = new QComboBox();
    busBox->setObjectName("busBox");
    busLabel->setBuddy(busBox);
    // The signal is connected before the buses are added. Adding the first item moves the current
    // index from -1 to 0, which already sets busIndex and fills the range list.
    connect(busBox, &QComboBox::currentIndexChanged, this, &FeedbackMonitorDlg::notifyBusIndexChanged);
    busses = feedbackFunctionGroup->getFeedbackBusses();
    for (int32_t i = 0; i < busses.size(); ++i) {
        busBox->addItem(toQString((*busses[i])->getDescription()));
    }

    if (!powerFunctionGroup.isNull()) {
        powerDlg = new PowerDlg(powerFunctionGroup);
    }

    QHBoxLayout* row = new QHBoxLayout();
    row->addWidget(busLabel);
    row->addWidget(busBox);
    row->addWidget(rangeLabel);
    row->addWidget(rangeBox);
    row->addWidget(applyButton);
    row->addStretch();
    if (powerDlg != nullptr) {
        row->addWidget(powerDlg);
    }
    QVBoxLayout* layout = new QVBoxLayout();
    layout->addLayout(row);
    layout->addWidget(monitorWidget, 1);
    setLayout(layout);

    // The keyboard follows the row from left to right.
    setTabOrder(busBox, rangeBox);
    setTabOrder(rangeBox, applyButton);
    if (powerDlg != nullptr) {
        setTabOrder(applyButton, powerDlg->getStopButton());
        setTabOrder(powerDlg->getStopButton(), powerDlg->getGoButton());
    }

    // The repository is kept per system id. loadData must run after the bus list is filled, since
    // it checks the stored indexes against that list.
    repository = Repository::getRepository(feedbackFunctionGroup->getSystem()->getId());
    loadData();
}

FeedbackMonitorDlg::~FeedbackMonitorDlg() {
    delete monitorWidget;
}

vorn::Pointer<zel_client::FeedbackBus> FeedbackMonitorDlg::chosenBus() const {
    // An index outside the list, such as -1 from an empty bus box, gives a null bus.
    if (busIndex < 0 || busIndex >= busses.size()) {
        return vorn::Pointer<zel_client::FeedbackBus>();
    }
    return *busses[busIndex];
}

uint32_t FeedbackMonitorDlg::getElementCount(uint32_t firstAddress, uint32_t maxAddress) const {
    return elementsFrom(firstAddress, maxAddress, elementsPerRange);
}

int64_t FeedbackMonitorDlg::countPages(vorn::Pointer<zel_client::FeedbackBus> bus) const {
    const uint32_t min = bus->getMinAddress();
    const uint32_t max = bus->getMaxAddress();
    // An inverted address range gives no pages rather than a negative count.
    if (min > max) {
        return 0;
    }
    // Worked example: addresses 1 to 40 with 16 per page give (40 - 1) / 16 + 1 = 3 pages.
    // Widening to int64_t first keeps the arithmetic from wrapping.
    return (static_cast<int64_t>(max) - min) / elementsPerRange + 1;
}

void FeedbackMonitorDlg::notifyBusIndexChanged(int index) {
    assertGuiThread("FeedbackMonitorDlg::notifyBusIndexChanged");
    busIndex = index;
    fillAddressRanges();
}

void FeedbackMonitorDlg::fillAddressRanges() {
    rangeBox->clear();
    vorn::Pointer<zel_client::FeedbackBus> bus = chosenBus();
    if (!bus.isNull()) {
        const uint32_t min = bus->getMinAddress();
        const uint32_t max = bus->getMaxAddress();
        const int64_t pages = countPages(bus);
        for (int64_t k = 0; k < pages; ++k) {
            // For that bus the pages start at 1, 17 and 33. The count from getElementCount,
            // bounded by the bus maximum, sets the last address shown on each item.
            const uint32_t first = static_cast<uint32_t>(min + k * elementsPerRange);
            const uint32_t last = first + getElementCount(first, max) - 1;
            rangeBox->addItem(QStringLiteral("%1 - %2").arg(first).arg(last));
        }
    }
    // Apply is enabled only while at least one page is listed.
    applyButton->setEnabled(rangeBox->count() > 0);
}

void FeedbackMonitorDlg::showSelection() {
    vorn::Pointer<zel_client::FeedbackBus> bus = chosenBus();
    const int range = rangeBox->currentIndex();
    // Covers an empty range box, where the index is -1, and an index beyond the bus's current page
    // count.
    if (bus.isNull() || range < 0 || range >= countPages(bus)) {
        return;
    }
    const uint32_t first =
        static_cast<uint32_t>(bus->getMinAddress() + static_cast<int64_t>(range) * elementsPerRange);
    monitorWidget->showFeedbacks(bus, first, getElementCount(first, bus->getMaxAddress()));
}

void FeedbackMonitorDlg::notifyApplyBtnClicked(bool /*checked*/) {
    assertGuiThread("FeedbackMonitorDlg::notifyApplyBtnClicked");
    showSelection();
    // Saves after showing, storing the bus index and the range box's index at the time of the
    // click.
    saveData();
}

void FeedbackMonitorDlg::saveData() {
    repository->setData(FeedbackMonitorData::recordName,
                        vorn::DynamicPointer<FeedbackMonitorData>(
                            new FeedbackMonitorData(busIndex, rangeBox->currentIndex())));
}

void FeedbackMonitorDlg::loadData() {
    vorn::Pointer<RepositoryData> record = repository->getData(FeedbackMonitorData::recordName);
    FeedbackMonitorData* monitorData =
        record.isNull() ? nullptr : dynamic_cast<FeedbackMonitorData*>(&*record);
    // Two services' systems of one id share the record, a bus may have lost modules after a restart of
    // the service and the page size may have changed since: a choice that names no entry of these lists
    // is not this dialog's.
    if (monitorData == nullptr || monitorData->getBusIndex() < 0 ||
        monitorData->getBusIndex() >= busses.size()) {
        return;
    }
    // The range index is checked against the stored bus's page count, computed with the present
    // page size.
    if (monitorData->getRangeIndex() < 0 ||
        monitorData->getRangeIndex() >= countPages(*busses[monitorData->getBusIndex()])) {
        return;
    }
    busIndex = monitorData->getBusIndex();
    // Setting the box may emit currentIndexChanged and fill the ranges already. fillAddressRanges
    // is still called because an unchanged index emits nothing.
    busBox->setCurrentIndex(busIndex);
    fillAddressRanges();
    rangeBox->setCurrentIndex(monitorData->getRangeIndex());
    // The restored page is shown at once, as if apply had been clicked, but nothing is saved
    // again.
    showSelection();
}

/*
 * Provides a group box in which the user builds entries, each mapping an address or, in range
 * mode, an address range to one protocol. setProtocols fills the protocol combo box, and each
 * index change runs updateRanges to limit the spin boxes; setItems loads existing entries. The
 * items vector and the list widget are kept in step row for row, so deleteItem can use a list row
 * to index the vector directly. plausiAddress decides whether Add is enabled, and itemsChanged is
 * emitted only for the user's add and remove.
 */
#include "zelsuite/vandrel/ProtocolSelector.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"

vorn::Logger ProtocolSelector::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "ProtocolSelector");

namespace {

QString text(unsigned int id) {
    return toQString(SuiteNls::msg(id));
}

QLabel* plainLabel(const QString& content) {
    QLabel* label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Child widgets are created without a parent and handed to the layouts, which reparent them to
// this group box, so Qt deletes them with it. In address mode the second spin box is hidden and
// appendItem ignores it.
ProtocolSelector::ProtocolSelector(const QString& title, bool mode)
    : QGroupBox(title), list(nullptr), addButton(nullptr), removeButton(nullptr), protocolBox(nullptr),
      firstBox(nullptr), secondBox(nullptr), rangeMode(mode), addressChosen(false) {
    list = new QListWidget();
    list->setObjectName("entryList");
    // The list takes the room the choice leaves: the protocol names are read whole.
    list->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    list->setMinimumWidth(110);
    addButton = new QPushButton(text(SuiteNls::ADD));
    addButton->setObjectName("addButton");
    addButton->setEnabled(false);
    removeButton = new QPushButton(text(SuiteNls::REMOVE));
    removeButton->setObjectName("removeButton");
    removeButton->setEnabled(false);
    protocolBox = new QComboBox();
    protocolBox->setObjectName("protocolBox");
    protocolBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    firstBox = new QSpinBox();
    firstBox->setObjectName("firstBox");
    secondBox = new QSpinBox();
    secondBox->setObjectName("secondBox");
    // Until a protocol limits them: any address a protocol may have.
    firstBox->setRange(1, 65535);
    secondBox->setRange(1, 65535);

    QVBoxLayout* buttons = new QVBoxLayout();
    buttons->addWidget(addButton);
    buttons->addWidget(removeButton);
    buttons->addStretch();

    QHBoxLayout* protocolRow = new QHBoxLayout();
    protocolRow->addWidget(plainLabel(text(SuiteNls::SELECTOR_PROTOCOL)));
    protocolRow->addWidget(protocolBox);
    protocolRow->addStretch();
    QHBoxLayout* addressRow = new QHBoxLayout();
    addressRow->addWidget(plainLabel(text(mode ? SuiteNls::FROM : SuiteNls::ADDRESS)));
    addressRow->addWidget(firstBox);
    if (mode) {
        addressRow->addWidget(plainLabel(text(SuiteNls::UNTIL)));
    }
    addressRow->addWidget(secondBox);
    secondBox->setVisible(mode);
    addressRow->addStretch();
    QVBoxLayout* choice = new QVBoxLayout();
    choice->addLayout(protocolRow);
    choice->addLayout(addressRow);
    choice->addStretch();

    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->addWidget(list, 1);
    layout->addLayout(buttons);
    layout->addLayout(choice);

    connect(addButton, &QPushButton::clicked, this, &ProtocolSelector::appendItem);
    connect(removeButton, &QPushButton::clicked, this, &ProtocolSelector::deleteItem);
    connect(list, &QListWidget::currentRowChanged, this, &ProtocolSelector::notifyListSelectionChanged);
    connect(protocolBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ProtocolSelector::updateRanges);
    // The first change to either spin box marks an address as chosen. QSpinBox::setRange also
    // emits valueChanged when it must clamp the value, so a narrower range set by updateRanges
    // counts as a choice too.
    auto chosen = [this] {
        addressChosen = true;
        plausiAddress();
    };
    connect(firstBox, qOverload<int>(&QSpinBox::valueChanged), this, chosen);
    connect(secondBox, qOverload<int>(&QSpinBox::valueChanged), this, chosen);
}

ProtocolSelector::~ProtocolSelector() = default;

void ProtocolSelector::setProtocols(Protocols listOfProtocols) {
    protocols = listOfProtocols;
    // Clearing a non-empty box emits currentIndexChanged with -1, and adding the first item emits
    // it with 0, so updateRanges runs for the first protocol before plausiAddress below.
    protocolBox->clear();
    const int32_t count = protocols.isNull() ? 0 : protocols.size();
    for (int32_t i = 0; i < count; ++i) {
        protocolBox->addItem(toQString((*protocols[i])->getDescription()));
    }
    plausiAddress();
}

void ProtocolSelector::setItems(const std::vector<Entry>& entries) {
    items = entries;
    list->clear();
    for (const Entry& entry : items) {
        list->addItem(rowText(entry));
    }
    // Remove follows whatever row the list reports as current after the refill.
    removeButton->setEnabled(list->currentRow() != -1);
}

QString ProtocolSelector::rowText(const Entry& entry) const {
    QString row = QString::number(entry.min);
    if (rangeMode) {
        row += QLatin1String(" - ") + QString::number(entry.max);
    }
    return row + QLatin1String(" -> ") + toQString(entry.protocol);
}

void ProtocolSelector::appendItem() {
    const int index = protocolBox->currentIndex();
    // The index must name a protocol; this also covers a null or empty protocol array, where the
    // box reports -1.
    if (protocols.isNull() || index < 0 || index >= protocols.size()) {
        return;
    }
    Entry entry;
    entry.protocol = (*protocols[index])->getId();
    entry.min = static_cast<uint32_t>(firstBox->value());
    // In address mode min and max are the same: address 3 gives min 3, max 3 and a row of "3 -> "
    // followed by the protocol id.
    entry.max = rangeMode ? static_cast<uint32_t>(secondBox->value()) : entry.min;
    items.push_back(entry);
    list->addItem(rowText(entry));
    emit itemsChanged();
}

void ProtocolSelector::deleteItem() {
    const int row = list->currentRow();
    // The row is checked against items as well, because both containers are indexed the same way.
    if (row < 0 || row >= static_cast<int>(items.size())) {
        return;
    }
    items.erase(items.begin() + row);
    // takeItem removes the row from the widget and hands ownership back, so it is deleted here.
    delete list->takeItem(row);
    emit itemsChanged();
}

void ProtocolSelector::updateRanges(int index) {
    if (index < 0 || protocols.isNull() || index >= protocols.size()) {
        plausiAddress();
        return;
    }
    const uint32_t maxAddress = (*protocols[index])->getMaxAddress();
    // The protocol's maximum is clamped to 1..INT_MAX to fit QSpinBox's int range: 0 becomes 1,
    // 0xFFFFFFFF becomes INT_MAX, and 127 stays 127.
    const int highest = static_cast<int>(std::min<uint32_t>(std::max<uint32_t>(maxAddress, 1), INT_MAX));
    firstBox->setRange(1, highest);
    secondBox->setRange(1, highest);
    plausiAddress();
}

void ProtocolSelector::plausiAddress() {
    // No protocol offered, none to give an entry.
    if (protocolBox->count() == 0 || !addressChosen) {
        addButton->setEnabled(false);
        return;
    }
    // Range mode needs the first address strictly below the second: 10 to 20 enables Add, 10 to 10
    // does not.
    addButton->setEnabled(!rangeMode || firstBox->value() < secondBox->value());
}

void ProtocolSelector::notifyListSelectionChanged(int row) {
    removeButton->setEnabled(row != -1);
}

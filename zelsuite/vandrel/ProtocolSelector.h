#pragma once

#include <QGroupBox>
#include <QString>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/log/Logger.h"
#include "zel_client/model/DigitalProtocol.h"
#include "zelsuite/config/CfgVandrelFunctionGroup.h"

class QComboBox;
class QListWidget;
class QPushButton;
class QSpinBox;

// Edits one list of a protocol mapping: single addresses (address mode) or address ranges (range
// mode), each with a protocol that ZelService offers. Rows show "3 -> M2" or "10 - 20 -> D3".
class ProtocolSelector : public QGroupBox {
    Q_OBJECT

public:
    using Entry = CfgVandrelFunctionGroup::AddressRange;
    using Protocols = vorn::Pointer<vorn::Pointer<zel_client::DigitalProtocol>>;

    ProtocolSelector(const QString& title, bool mode);
    ~ProtocolSelector() override;

    // The protocols to choose from, in order; a null array offers none.
    void setProtocols(Protocols list);
    // Replaces the entries without emitting itemsChanged.
    void setItems(const std::vector<Entry>& entries);
    std::vector<Entry> getItems() const { return items; }

signals:
    // The user added or removed an entry.
    void itemsChanged();

public slots:
    void appendItem();
    void deleteItem();
    // Limits both spin boxes to the addresses of the protocol at the index.
    void updateRanges(int index);
    // Add needs a protocol, and in range mode a first address below the second.
    void plausiAddress();
    void notifyListSelectionChanged(int row);

private:
    QString rowText(const Entry& entry) const;

    static vorn::Logger logger;

    QListWidget* list;
    QPushButton* addButton;
    QPushButton* removeButton;
    QComboBox* protocolBox;
    QSpinBox* firstBox;
    QSpinBox* secondBox;
    bool rangeMode;
    Protocols protocols;
    std::vector<Entry> items;
    // Add stays off until a spin box value first changes, as the user has then chosen an address.
    bool addressChosen;
};

#pragma once

#include <QGroupBox>
#include <cstdint>

#include "vorn/core/Pointer.h"
#include "zel_client/model/DecoderProtocol.h"
#include "zel_client/model/FunctionGroupSwitch.h"
#include "zelsuite/keyboard/DecoderWidget.h"

// The page of accessory decoders of the keyboard: one panel per address of a range of one protocol,
// filling rows from the left in a scroll area. Created empty and disabled.
//
// Threads: GUI thread only.
class KeyboardWidget : public QGroupBox {
    Q_OBJECT

public:
    explicit KeyboardWidget(vorn::Pointer<zel_client::FunctionGroupSwitch> switchFunctionGroup);
    // The panels leave their decoders' listeners.
    ~KeyboardWidget() override;

    // Replaces the panels by those of count addresses from first on. A decoder that fails to read its
    // state leaves here; the page is then empty under the new title.
    void setDecoders(vorn::Pointer<zel_client::DecoderProtocol> protocol, uint32_t first, uint32_t count);

    int getDecoderCount() const { return decoders.size(); }
    // Null for an index out of range.
    DecoderWidget* getDecoderWidget(int index) const;

private:
    vorn::Pointer<zel_client::FunctionGroupSwitch> switchGroup;
    QWidget* container;
    vorn::Pointer<vorn::Pointer<DecoderWidget>> decoders;
};

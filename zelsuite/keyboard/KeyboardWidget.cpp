/*
 * Holds the panels of one address range in a flow layout inside a scroll area that scrolls only
 * vertically. setDecoders rebuilds the layout and the array of panel pointers together, and
 * getDecoderWidget reads that array.
 */
#include "zelsuite/keyboard/KeyboardWidget.h"

#include <QHBoxLayout>
#include <QScrollArea>

#include "zelsuite/common/FlowLayout.h"
#include "zelsuite/common/GuiThread.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"

KeyboardWidget::KeyboardWidget(vorn::Pointer<zel_client::FunctionGroupSwitch> switchFunctionGroup)
    : QGroupBox(nullptr), switchGroup(switchFunctionGroup), container(new QWidget()) {
    setTitle(toQString(SuiteNls::msg(SuiteNls::KEYBOARD)));
    container->setObjectName("decoderContainer");
    QScrollArea* scrollArea = new QScrollArea();
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidget(container);
    QHBoxLayout* layout = new QHBoxLayout();
    layout->addWidget(scrollArea);
    setLayout(layout);
    setEnabled(false);
}

KeyboardWidget::~KeyboardWidget() {
    // The panels go while their container still exists.
    decoders.setNull();
}

DecoderWidget* KeyboardWidget::getDecoderWidget(int index) const {
    if (index < 0 || index >= decoders.size() || decoders[index]->isNull()) {
        return nullptr;
    }
    return &**decoders[index];
}

void KeyboardWidget::setDecoders(vorn::Pointer<zel_client::DecoderProtocol> protocol, uint32_t first,
                                 uint32_t count) {
    assertGuiThread("KeyboardWidget::setDecoders");
    // A count of 0 shows first at both ends; otherwise 5 addresses from 9 show 9-13.
    const uint32_t last = count == 0 ? first : first + count - 1;
    setTitle(toQString(SuiteNls::msg(SuiteNls::KEYBOARD) + " (" + protocol->getDescription() + "/" +
                       std::to_string(first) + "-" + std::to_string(last) + ")"));
    // Deleting a layout leaves its widgets in place; the old panels are held by the decoders
    // array, which the assignment below replaces.
    delete container->layout();
    FlowLayout* layout = new FlowLayout(0);
    const int32_t size = static_cast<int32_t>(count);
    decoders =
        vorn::DynamicPointer<vorn::Pointer<DecoderWidget>>(new vorn::Pointer<DecoderWidget>[size], size);
    try {
        // Panels are only added to the layout here; they become the container's children when
        // setLayout runs after the loop.
        for (int32_t i = 0; i < size; ++i) {
            DecoderWidget* panel =
                new DecoderWidget(switchGroup->getSwitchDecoder(protocol, first + static_cast<uint32_t>(i)));
            *decoders[i] = vorn::DynamicPointer<DecoderWidget>(panel);
            layout->addWidget(panel);
        }
    } catch (...) {
        // On failure the unused layout and the panels built so far are released, and the container
        // is left without a layout under the title already set.
        delete layout;
        decoders.setNull();
        throw;
    }
    container->setLayout(layout);
}

#include "zelservice/signal/FifoElement.h"

FifoElement::FifoElement()
    : address(0), protocolType(MOTOROLA), functionIndex(0), repeatCount(0), bitStream(), replaceable(false),
      packetKind(0), refresh(false), accessory(false), accessoryPort(0), accessoryOn(false),
      toggle(NO_TOGGLE) {}

FifoElement::~FifoElement() = default;

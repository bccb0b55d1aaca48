// The merges of locomotive and accessory requests into the stored state, kept apart from the
// dispatch and description of the base.
#include <cstdint>

#include "zelservice/catalogues/ZelException.h"
#include "zelservice/catalogues/ZelNls.h"
#include "zelservice/systems/DigitalSystem.h"
#include "zelservice/vocabulary/DecoderDto.h"
#include "zelservice/vocabulary/EventDto.h"
#include "zelservice/vocabulary/LocoDto.h"
#include "zelservice/vocabulary/ResponseDto.h"

namespace {

// The stored state gets values of its own: the request's values may still be rescaled or reused.
template <class T> vorn::Pointer<T> copyOf(const vorn::Pointer<T>& value) {
    // The value must not be null; the copy is a new object, so later changes to the request's
    // value do not reach the stored state.
    return vorn::DynamicPointer<T>(new T(*value));
}

template <class T> bool differs(const vorn::Pointer<T>& stored, const vorn::Pointer<T>& requested) {
    // A missing stored value always counts as a change; the requested value must not be null.
    // Stored null, requested 5 gives true; stored 5, requested 5 gives false.
    return stored.isNull() || *stored != *requested;
}

} // namespace

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdSetLoco(vorn::Pointer<LocoDto> request,
                                                           vorn::Pointer<LocoDto> stored) {
    // The answer's content is the request object itself.
    vorn::Pointer<ResponseDto> response = vorn::DynamicPointer<ResponseDto>(new ResponseDto(request));
    // Gets only address and protocol plus each field that changed, and becomes the event content.
    vorn::Pointer<LocoDto> changes =
        vorn::DynamicPointer<LocoDto>(new LocoDto(request->getAddress(), request->getProtocol()));
    bool changed = false;

    vorn::Pointer<unsigned int> speedStep = request->getSpeedStep();
    if (!speedStep.isNull()) {
        // A base of 0 means the step is given in the protocol's own steps: with a 28-step protocol
        // the base becomes 28.
        if (request->getSpeedBase() == 0) {
            request->setSpeedBase(request->getProtocol()->getMaxSpeedStep());
        }
        // This can throw before any stored field changes, because the speed is the first field
        // merged.
        adaptSpeedStep(request);
        if (differs(stored->getSpeedStep(), speedStep)) {
            changed = true;
            stored->setSpeedStep(copyOf(speedStep));
            changes->setSpeedStep(copyOf(speedStep));
        }
        // The direction travels with the speed: a Speed without Direction means none.
        if (stored->getDirection() != request->getDirection()) {
            changed = true;
            stored->setDirection(request->getDirection());
            changes->setDirection(request->getDirection());
            // A change of direction also reports the current stored step, so the event always
            // carries speed and direction together.
            changes->setSpeedStep(copyOf(stored->getSpeedStep()));
        }
    }

    vorn::Pointer<bool> toggleImpulse = request->getToggleImpulse();
    if (!toggleImpulse.isNull() && differs(stored->getToggleImpulse(), toggleImpulse)) {
        changed = true;
        stored->setToggleImpulse(copyOf(toggleImpulse));
        changes->setToggleImpulse(copyOf(toggleImpulse));
    }

    vorn::Pointer<bool> emergencyStop = request->getEmergencyStop();
    if (!emergencyStop.isNull() && differs(stored->getEmergencyStop(), emergencyStop)) {
        changed = true;
        stored->setEmergencyStop(copyOf(emergencyStop));
        changes->setEmergencyStop(copyOf(emergencyStop));
    }

    // Only function numbers below this system's limit are read; higher numbers in the request are
    // ignored.
    unsigned int functionCount = getMaxFunctions(stored->getProtocol());
    for (unsigned int number = 0; number < functionCount; ++number) {
        vorn::Pointer<unsigned int> value = request->getFunction(number);
        if (!value.isNull() && differs(stored->getFunction(number), value)) {
            changed = true;
            stored->setFunction(number, *value);
            changes->setFunction(number, *value);
        }
    }

    if (changed) {
        response->setEventContentDto(changes);
    }
    return response;
}

void DigitalSystem::adaptSpeedStep(vorn::Pointer<LocoDto> loco) {
    unsigned int steps = getMaxSpeedStep(loco->getProtocol());
    // Example: steps 28, base 128, step 64 gives 64 * 28 / 128 = 14, and the base becomes 28.
    unsigned int base = loco->getSpeedBase();
    if (base == 0) {
        throw ZelException(ZelNls::SPEEDBASE_INVALID);
    }
    vorn::Pointer<unsigned int> speedStep = loco->getSpeedStep();
    // 64 bits, so that no step is so large that its product wraps round into a valid step.
    uint64_t step = *speedStep;
    // When the base already equals the steps, the step is kept as it is and only checked against
    // the limit.
    if (base != steps) {
        step = step * steps / base;
        // A result above 32 bits is not written back; it also exceeds steps, so the check below
        // throws.
        if (step <= UINT32_MAX) {
            *speedStep = static_cast<unsigned int>(step);
        }
        loco->setSpeedBase(steps);
    }
    // With steps 28, base 28 and step 30, this throws SPEED_INVALID.
    if (step > steps) {
        throw ZelException(ZelNls::SPEED_INVALID);
    }
}

vorn::Pointer<ResponseDto> DigitalSystem::handleCmdSetDecoder(vorn::Pointer<DecoderDto> request,
                                                              vorn::Pointer<DecoderDto> stored) {
    vorn::Pointer<ResponseDto> response = vorn::DynamicPointer<ResponseDto>(new ResponseDto(request));
    bool changed = false;

    vorn::Pointer<unsigned char> port = request->getPort();
    // A stored port that is null counts as a change.
    if (differs(stored->getPort(), port)) {
        changed = true;
        stored->setPort(copyOf(port));
    }
    vorn::Pointer<unsigned int> level = request->getLevel();
    if (differs(stored->getLevel(), level)) {
        changed = true;
        stored->setLevel(copyOf(level));
    }
    if (changed) {
        // The event carries both port and level, even when only one of them differed.
        vorn::Pointer<DecoderDto> changes =
            vorn::DynamicPointer<DecoderDto>(new DecoderDto(request->getAddress(), request->getProtocol()));
        changes->setPort(copyOf(port));
        changes->setLevel(copyOf(level));
        response->setEventContentDto(changes);
    }

    // Also when nothing changed: another output of the group may have been switched on since.
    fireDecoderPortGroupEvents(request->getAddress(), request->getProtocol());
    return response;
}

void DigitalSystem::fireDecoderPortGroupEvents(unsigned int address,
                                               vorn::Pointer<DecoderProtocol> protocol) {
    // Groups of four: 1-4, 5-8, ...
    unsigned int first = ((address - 1) & ~3u) + 1;
    for (unsigned int member = first; member != first + 4; ++member) {
        if (member == address) {
            continue;
        }
        vorn::Pointer<DecoderDto> decoder = getDecoder(member, protocol);
        // Addresses that are not stored, that have no level or that are already off are skipped,
        // so each event reports a real switch-off.
        if (decoder.isNull() || decoder->getLevel().isNull() || *decoder->getLevel() == 0) {
            continue;
        }
        // The level is set on the object that getDecoder returned, and one event is fired per
        // member switched off.
        decoder->setLevel(vorn::DynamicPointer<unsigned int>(new unsigned int(0)));
        fireEvent(vorn::DynamicPointer<EventDto>(new EventDto(getSystemId(), decoder)));
    }
}

#pragma once

#include <mutex>
#include <string>

#include "tests/support/FakeStation.h"
#include "vorn/core/Pointer.h"
#include "zelservice/systems/DigitalSystem.h"
#include "zelservice/vocabulary/Dto.h"
#include "zelservice/vocabulary/ResponseDto.h"
#include "zelservice/vocabulary/ZelServiceInterface.h"
#include "zelservice/vocabulary/ZelServiceListener.h"

// One system as the only system of a service: answers carry its id, and the event content of each
// answer is kept, since the service would send it to the other clients.
class OneSystemService final : public ZelServiceInterface {
public:
    explicit OneSystemService(vorn::Pointer<DigitalSystem> only) : system(only) {}

    vorn::Pointer<ResponseDto> execute(unsigned int, Command command, vorn::Pointer<Dto> dto, bool,
                                       vorn::Pointer<ZelServiceListener>) override {
        vorn::Pointer<ResponseDto> response = system->execute(command, dto);
        response->setSystemId(system->getSystemId());
        vorn::Pointer<Dto> content = response->getEventContentDto();
        std::lock_guard<std::mutex> lock(mutex);
        eventContent = content.isNull() ? "" : lineOf(content);
        return response;
    }
    void addListener(vorn::Pointer<ZelServiceListener>) override {}
    void removeListener(vorn::Pointer<ZelServiceListener>) override {}

    // The event content of the last answer; empty when it had none.
    std::string getEventContent() {
        std::lock_guard<std::mutex> lock(mutex);
        return eventContent;
    }

private:
    vorn::Pointer<DigitalSystem> system;
    std::mutex mutex;
    std::string eventContent;
};

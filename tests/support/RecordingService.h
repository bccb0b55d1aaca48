#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "vorn/core/Pointer.h"
#include "vorn/thread/ListenerManager.h"
#include "zelservice/vocabulary/Dto.h"
#include "zelservice/vocabulary/EventDto.h"
#include "zelservice/vocabulary/ResponseDto.h"
#include "zelservice/vocabulary/ZelServiceInterface.h"
#include "zelservice/vocabulary/ZelServiceListener.h"

// Stands in for the service: records every command and answers as scripted, by default with the
// request's own object as content and the addressed system's id. Calls its listeners under the lock
// of its listener set, as the service does.
class RecordingService : public ZelServiceInterface, private vorn::ListenerManager<ZelServiceListener> {
public:
    struct Call {
        unsigned int systemId;
        Command command;
        vorn::Pointer<Dto> dto;
        bool fromSocket;
        vorn::Pointer<ZelServiceListener> requester;
    };

    // Answers a call, or throws; null means the default answer.
    std::function<vorn::Pointer<ResponseDto>(const Call&)> script;

    vorn::Pointer<ResponseDto> execute(unsigned int systemId, Command command, vorn::Pointer<Dto> dto,
                                       bool fromSocket,
                                       vorn::Pointer<ZelServiceListener> requester) override {
        Call call{systemId, command, dto, fromSocket, requester};
        {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(call);
        }
        if (script) {
            return script(call);
        }
        vorn::Pointer<ResponseDto> response = dto.isNull()
                                                  ? vorn::DynamicPointer<ResponseDto>(new ResponseDto())
                                                  : vorn::DynamicPointer<ResponseDto>(new ResponseDto(dto));
        response->setSystemId(systemId);
        return response;
    }

    void addListener(vorn::Pointer<ZelServiceListener> listener) override {
        vorn::ListenerManager<ZelServiceListener>::addListener(listener);
        std::lock_guard<std::mutex> lock(mutex);
        ++registrations;
    }

    void removeListener(vorn::Pointer<ZelServiceListener> listener) override {
        vorn::ListenerManager<ZelServiceListener>::removeListener(listener);
        std::lock_guard<std::mutex> lock(mutex);
        --registrations;
    }

    void fire(vorn::Pointer<EventDto> event) {
        notifyListeners([&event](ZelServiceListener& listener) { listener.notifyEvent(event); });
    }

    std::vector<Call> getCalls() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    int getRegistrations() {
        std::lock_guard<std::mutex> lock(mutex);
        return registrations;
    }

private:
    std::mutex mutex;
    std::vector<Call> calls;
    int registrations = 0;
};

/*
 * Runs one event fan-out on a thread of its own by passing the stored event and requester to the
 * service.
 */
#include "zelservice/frame/AsyncEventFirer.h"

#include <utility>

#include "zelservice/frame/ZelService.h"

AsyncEventFirer::AsyncEventFirer(vorn::Pointer<EventDto> firedEvent, vorn::Pointer<ZelServiceListener> origin,
                                 ZelService& zelService)
    : event(std::move(firedEvent)), requester(std::move(origin)), service(zelService) {}

AsyncEventFirer::~AsyncEventFirer() = default;

// All the work is in ZelService::fireEvent, which gets the requester only for comparison.
void AsyncEventFirer::run() {
    service.fireEvent(event, requester);
}

#include "zelservice/frame/AsyncEventFirer.h"

#include <utility>

#include "zelservice/frame/ZelService.h"

AsyncEventFirer::AsyncEventFirer(vorn::Pointer<EventDto> event, vorn::Pointer<ZelServiceListener> requester,
                                 ZelService& service)
    : event(std::move(event)), requester(std::move(requester)), service(service) {}

AsyncEventFirer::~AsyncEventFirer() = default;

void AsyncEventFirer::run() {
    service.fireEvent(event, requester);
}

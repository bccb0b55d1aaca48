#include "vandrelservice/commands/CommandContext.h"

#include <utility>

#include "vandrelservice/VandrelNls.h"
#include "vandrelservice/codec/P50XaCodec.h"
#include "vorn/core/Exception.h"
#include "vorn/log/Logger.h"

namespace {

vorn::Logger logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "CommandContext");

} // namespace

CommandContext::CommandContext(EmulatedLayout& layout, InterfaceState& state, Writer write)
    : layoutActedOn(layout), interfaceState(state), writer(std::move(write)) {}

void CommandContext::answer(const std::string& text) {
    try {
        writer(P50XaCodec::answer(text, interfaceState.leadingCr));
    } catch (const vorn::Exception& e) {
        logger.info("Answer not written: %s", e.what());
    }
}

std::string CommandContext::errorText(const vorn::Exception& e) {
    return VandrelNls::msg(VandrelNls::ERROR_TEXT, e.getMessage().c_str());
}

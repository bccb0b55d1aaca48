#include "vandrelservice/commands/FeedbackCommands.h"

#include <string>

#include "vandrelservice/VandrelNls.h"
#include "vandrelservice/codec/P50XbCodec.h"
#include "vorn/core/Exception.h"
#include "vorn/thread/Synchronizer.h"

vorn::Logger FeedbackCommands::logger = vorn::Logger::getInstance(vorn::Logger::ERROR, "FeedbackCommands");

namespace {

// The special options of X88pGet and X88pSet, by parameter.
const unsigned int busSettings[] = {InterfaceState::FEEDBACK_GROUPS, InterfaceState::TIMER_SOURCE,
                                    InterfaceState::COUNTER_SOURCE};

} // namespace

FeedbackCommands::FeedbackCommands(CommandContext& commandContext) : context(commandContext) {}

std::vector<unsigned int> FeedbackCommands::readModules(unsigned char first, unsigned char count) {
    std::vector<unsigned int> words;
    context.layout().readModules(first, count, context.state().feedbackAutoReset, words);
    return words;
}

void FeedbackCommands::cmdXSensor(unsigned char module) {
    if (module == 0) {
        context.send(P50XbCodec::PARAMETER_OUT_OF_RANGE);
        return;
    }
    unsigned int word = 0;
    try {
        word = readModules(static_cast<unsigned char>(module - 1), 1)[0];
    } catch (const vorn::Exception& e) {
        logger.info("Reading feedback module %u: %s", static_cast<unsigned int>(module), e.what());
    }
    context.send(P50XbCodec::OK);
    context.send(static_cast<uint8_t>((word >> 8) & 0xFF));
    context.send(static_cast<uint8_t>(word & 0xFF));
}

void FeedbackCommands::cmdXSensOff() {
    // Option 8 counts groups of 8 contacts; a module holds two.
    const unsigned int count = (context.state().specialOptions[InterfaceState::FEEDBACK_GROUPS] + 1u) / 2u;
    if (count != 0) {
        try {
            const std::vector<unsigned int> words = readModules(0, static_cast<unsigned char>(count));
            for (unsigned int module = 0; module < count; ++module) {
                if (words[module] != 0) {
                    context.state().changedModules.insert(static_cast<unsigned char>(module));
                }
            }
        } catch (const vorn::Exception& e) {
            logger.info("Reading feedback modules: %s", e.what());
        }
    }
    context.send(P50XbCodec::OK);
}

void FeedbackCommands::cmdXEvtSen() {
    // The set is emptied at once and read outside its lock: the contacts' listeners wait for that lock
    // while they hold their own, which the reads may need. Changes that come meanwhile are listed next
    // time.
    SafeSet<unsigned char>& changed = context.state().changedModules;
    std::set<unsigned char> modules;
    {
        vorn::Synchronizer lock(changed.getMutex());
        modules = changed.getSet();
        changed.clear();
    }
    reportChangedModules(modules);
}

unsigned int FeedbackCommands::readReported(unsigned char module) {
    if (!context.state().feedbackAutoReset) {
        return readModules(module, 1)[0];
    }
    std::vector<unsigned int> held;
    std::vector<unsigned int> present;
    context.layout().readModulesHeld(module, 1, held, present);
    if (held[0] != present[0]) {
        // A contact that went and came back since the last read is reported as it was at its peak, so
        // that the program sees the pulse; its present state is reported next time, or the program
        // would keep the peak until the contact changes again.
        context.state().changedModules.insert(module);
    }
    return held[0];
}

void FeedbackCommands::reportChangedModules(const std::set<unsigned char>& modules) {
    auto next = modules.begin();
    try {
        for (; next != modules.end(); ++next) {
            const unsigned int word = readReported(*next);
            context.send(static_cast<uint8_t>(*next + 1));
            context.send(static_cast<uint8_t>((word >> 8) & 0xFF));
            context.send(static_cast<uint8_t>(word & 0xFF));
        }
    } catch (const vorn::Exception& e) {
        for (; next != modules.end(); ++next) {
            context.state().changedModules.insert(*next);
        }
        logger.info("Listing changed feedback modules: %s", e.what());
    }
    context.send(P50XbCodec::OK);
}

void FeedbackCommands::cmdX88pGet(unsigned char parameter) {
    if (parameter > 2) {
        context.send(P50XbCodec::PARAMETER_OUT_OF_RANGE);
        return;
    }
    context.send(P50XbCodec::OK);
    context.send(context.state().specialOptions[busSettings[parameter]]);
}

void FeedbackCommands::cmdX88pSet(unsigned char parameter, unsigned char value) {
    if (parameter > 2) {
        context.send(P50XbCodec::PARAMETER_OUT_OF_RANGE);
        return;
    }
    // The contacts followed stay those registered at the start.
    context.state().specialOptions[busSettings[parameter]] = value;
    context.send(P50XbCodec::OK);
}

void FeedbackCommands::cmdXs88() {
    // The emulator keeps no timers or counters of contacts.
    context.send(std::string(3, '\0'));
}

void FeedbackCommands::cmdSs(int32_t module) {
    if (module == P50XaCodec::MISSING) {
        context.answer(VandrelNls::msg(VandrelNls::PARAMETER_MISSING));
        return;
    }
    if (module == P50XaCodec::INVALID || module == 0) {
        context.answer(VandrelNls::msg(VandrelNls::PARAMETER_INVALID));
        return;
    }
    try {
        const unsigned int word = readModules(static_cast<unsigned char>((module - 1) % 256), 1)[0];
        std::string text = VandrelNls::msg(VandrelNls::PORT_RANGE);
        // The first contact of the module is bit 15.
        for (int bit = 15; bit >= 0; --bit) {
            text += (word >> bit) & 1u ? '1' : '0';
        }
        context.answer(text + ".");
    } catch (const vorn::Exception& e) {
        context.answer(CommandContext::errorText(e));
    }
}

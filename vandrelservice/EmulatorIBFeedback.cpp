// P50Xb feedback commands and the module numbers of contacts.

#include <set>
#include <string>

#include "vandrelservice/EmulatorIB.h"
#include "vorn/Exception.h"
#include "vorn/Synchronizer.h"
#include "zel_client/FeedbackBus.h"

using vorn::Pointer;

unsigned char EmulatorIB::findModulNumberForFeedback(Pointer<zel_client::Feedback> feedback) {
    Pointer<Pointer<zel_client::FeedbackBus>> busses = getFgFeedback()->getFeedbackBusses();
    // By id: a restart of the feedback system makes new bus objects, while the contacts followed since
    // the start keep the ones they were made with.
    const std::string own = feedback->getBus()->getId();
    uint32_t number = 0;
    for (int32_t i = 0; i < busses.size(); ++i) {
        Pointer<zel_client::FeedbackBus> bus = *busses[i];
        if (bus->getId() == own) {
            number += feedback->getAddress();
            break;
        }
        number += bus->getMaxAddress();
    }
    return static_cast<unsigned char>((number - 1) / 16);
}

void EmulatorIB::cmdP50XbXSensor(unsigned char module) {
    if (module == 0) {
        sendData('\x02');
        return;
    }
    unsigned int word = 0;
    try {
        word = *readFeedbackModuls(static_cast<unsigned char>(module - 1), 1)[0];
    } catch (const vorn::Exception& e) {
        logger.info("Reading feedback module %u: %s", static_cast<unsigned int>(module), e.what());
    }
    sendData('\x00');
    sendData(static_cast<char>((word >> 8) & 0xFF));
    sendData(static_cast<char>(word & 0xFF));
}

void EmulatorIB::cmdP50XbXSensOff() {
    // Option 8 counts groups of 8 contacts; a module holds two.
    const unsigned int count = (specialOptions[8] + 1u) / 2u;
    if (count != 0) {
        try {
            Pointer<unsigned int> words = readFeedbackModuls(0, static_cast<unsigned char>(count));
            for (unsigned int module = 0; module < count; ++module) {
                if (*words[static_cast<int32_t>(module)] != 0) {
                    changedModules.insert(static_cast<unsigned char>(module));
                }
            }
        } catch (const vorn::Exception& e) {
            logger.info("Reading feedback modules: %s", e.what());
        }
    }
    sendData('\x00');
}

void EmulatorIB::cmdP50XbXEvtSen() {
    // The set is emptied at once and read outside its lock: the contacts' listeners wait for that lock
    // while they hold their own, which the reads may need. Changes that come meanwhile are listed next
    // time.
    std::set<unsigned char> modules;
    {
        vorn::Synchronizer lock(changedModules.getMutex());
        modules = changedModules.getSet();
        changedModules.clear();
    }
    reportChangedModules(modules);
}

void EmulatorIB::reportChangedModules(const std::set<unsigned char>& modules) {
    auto next = modules.begin();
    try {
        for (; next != modules.end(); ++next) {
            const unsigned int word = *readFeedbackModuls(*next, 1)[0];
            sendData(static_cast<char>(*next + 1));
            sendData(static_cast<char>((word >> 8) & 0xFF));
            sendData(static_cast<char>(word & 0xFF));
        }
    } catch (const vorn::Exception& e) {
        // The modules not listed stay changed, for the next report.
        for (; next != modules.end(); ++next) {
            changedModules.insert(*next);
        }
        logger.info("Listing changed feedback modules: %s", e.what());
    }
    sendData('\x00');
}

void EmulatorIB::cmdP50XbX88pGet(unsigned char parameter) {
    static const unsigned int options[] = {8, 23, 24};
    if (parameter > 2) {
        sendData('\x02');
        return;
    }
    sendData('\x00');
    sendData(static_cast<char>(specialOptions[options[parameter]]));
}

void EmulatorIB::cmdP50XbX88pSet(unsigned char parameter, unsigned char value) {
    static const unsigned int options[] = {8, 23, 24};
    if (parameter > 2) {
        sendData('\x02');
        return;
    }
    // The contacts followed stay those registered at the start.
    specialOptions[options[parameter]] = value;
    sendData('\x00');
}

// The emulator keeps no timers or counters of contacts.
void EmulatorIB::cmdP50XbXs88Tim(unsigned char) {
    sendData('\0', '\0', '\0');
}

void EmulatorIB::cmdP50XbXs88Cnt(unsigned char) {
    sendData('\0', '\0', '\0');
}

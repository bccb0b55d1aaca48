#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "vandrelservice/codec/P50XaCodec.h"
#include "vandrelservice/commands/CommandContext.h"
#include "vorn/log/Logger.h"

// The Intellibox's feedback commands carried out: XSensor and the text line SS read one module of 16
// contacts, XSensOff marks every occupied module as changed, XEvtSen reports the changed modules and
// empties the set (but for a module whose report was a peak that is over now), X88pGet and X88pSet
// read and set the feedback bus settings (special options 8, 23 and 24), Xs88Tim and Xs88Cnt report
// timers and counters that do not exist. The interface keeps no contact states of its own: it reads
// them from the layout when a command asks.
class FeedbackCommands {
public:
    explicit FeedbackCommands(CommandContext& context);

    // count words from module first, in the feedback mode of the interface; a failure passes.
    std::vector<unsigned int> readModules(unsigned char first, unsigned char count);

    // Modules are counted from 1 here.
    void cmdXSensor(unsigned char module);
    void cmdXSensOff();
    void cmdXEvtSen();
    void cmdX88pGet(unsigned char parameter);
    void cmdX88pSet(unsigned char parameter, unsigned char value);
    // Xs88Tim and Xs88Cnt.
    void cmdXs88();
    // The text line SS: the module's 16 contacts as ones and zeros.
    void cmdSs(int32_t module);

private:
    // The changed modules with their words, three bytes each, then 0x00. Modules that could not be
    // read go back into the set, for the next report.
    void reportChangedModules(const std::set<unsigned char>& modules);
    // The word a report gives for a module: in the feedback mode of the interface, and, where that
    // held a contact's peak that is over now, with the module marked changed again.
    unsigned int readReported(unsigned char module);

    CommandContext& context;

    static vorn::Logger logger;
};

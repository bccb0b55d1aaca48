#pragma once

#include "vorn/core/Runnable.h"
#include "vorn/log/Logger.h"

class Hsi88;

// The reader thread's body: applies the HSI-88's report lines one after the other until the system
// stops it or the link fails. A malformed line is dropped and the next one read.
class HsiReader : public vorn::Runnable {
public:
    // The system outlives the reader: a stop waits for the reader's thread.
    explicit HsiReader(Hsi88& hsi88);
    ~HsiReader() override;

    void run() override;

private:
    static vorn::Logger logger;

    Hsi88& hsi88;
};

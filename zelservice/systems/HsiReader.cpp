#include "zelservice/systems/HsiReader.h"

#include "zelservice/catalogues/ZelException.h"
#include "zelservice/systems/Hsi88.h"

vorn::Logger HsiReader::logger = vorn::Logger::getInstance(vorn::Logger::OFF, "HsiReader");

HsiReader::HsiReader(Hsi88& owner) : hsi88(owner) {}

HsiReader::~HsiReader() = default;

void HsiReader::run() {
    while (!hsi88.stopping) {
        try {
            hsi88.readFeedbackData(false);
        } catch (const ZelException&) {
            // A malformed or over-long line, or a read without a byte: the next line counts.
        } catch (const vorn::Exception& e) {
            // A failed read: the stop's own wake-up, or the device is gone.
            if (!hsi88.stopping) hsi88.linkFailed(e);
            return;
        }
    }
}

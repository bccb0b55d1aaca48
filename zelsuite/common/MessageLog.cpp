#include "zelsuite/common/MessageLog.h"

#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"

MessageLog& MessageLog::instance() {
    static MessageLog log;
    return log;
}

void MessageLog::post(int type, int source, const QString& text) {
    emit instance().rowPosted(type, source, text);
}

void MessageLog::post(int type, int source, const std::string& text) {
    post(type, source, toQString(text));
}

void MessageLog::postShortCircuit(int systemType) {
    post(MESSAGE_NOTICE, systemType, SuiteNls::msg(SuiteNls::SHORT_CIRCUIT));
}

const char* MessageLog::sourceName(int source) {
    switch (source) {
    case SOURCE_VELMORA:
        return "Velmora";
    case SOURCE_HSI88:
        return "HSI-88";
    case SOURCE_SUITE:
        return "Suite";
    case SOURCE_ZEL:
        return "Zel";
    case SOURCE_INSTALLER:
        return "Vandrel-Installer";
    case SOURCE_VANDREL:
        return "Vandrel";
    default:
        return "?";
    }
}

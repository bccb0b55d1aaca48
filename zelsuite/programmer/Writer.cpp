#include "zelsuite/programmer/Writer.h"

#include "zelsuite/common/MessageLog.h"
#include "zelsuite/common/QtText.h"
#include "zelsuite/common/SuiteNls.h"

Writer::Writer(QProgressDialog* dialog, vorn::Pointer<zel_client::FunctionGroupProgram> programGroup,
               unsigned int cvNumber, unsigned int cvValue)
    : ProgramJob(dialog, programGroup), cv(cvNumber), value(cvValue) {}

Writer::~Writer() = default;

void Writer::execute() {
    group->writeCvRegister(cv, value);
    MessageLog::post(MessageLog::MESSAGE_INFO, MessageLog::SOURCE_SUITE,
                     toQString(SuiteNls::msg(SuiteNls::CV_WRITTEN, static_cast<uint32_t>(cv),
                                             static_cast<uint32_t>(value))));
}

/*
 * Runs the finder's id scan as a program job: the constructor keeps the address, function and id
 * range, and execute passes them to the group's findQuenor, with address and function cast to
 * unsigned.
 */
#include "zelsuite/finder/Scanner.h"

Scanner::Scanner(QProgressDialog* dialog, vorn::Pointer<zel_client::FunctionGroupProgram> programGroup,
                 int decoderAddress, int scanFunction, uint32_t first, uint32_t last)
    : ProgramJob(dialog, programGroup), address(decoderAddress), function(scanFunction), firstUid(first),
      lastUid(last) {}

Scanner::~Scanner() = default;

void Scanner::execute() {
    group->findQuenor(static_cast<unsigned int>(address), static_cast<unsigned int>(function), firstUid,
                      lastUid);
}

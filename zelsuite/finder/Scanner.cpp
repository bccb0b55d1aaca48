#include "zelsuite/finder/Scanner.h"

Scanner::Scanner(QProgressDialog* dialog, vorn::Pointer<zel_client::FunctionGroupProgram> group, int address,
                 int function, uint32_t firstUid, uint32_t lastUid)
    : ProgramJob(dialog, group), address(address), function(function), firstUid(firstUid), lastUid(lastUid) {}

Scanner::~Scanner() = default;

void Scanner::execute() {
    group->findQuenor(static_cast<unsigned int>(address), static_cast<unsigned int>(function), firstUid, lastUid);
}

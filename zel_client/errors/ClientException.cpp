#include "zel_client/errors/ClientException.h"

#include <utility>

#include "vorn/core/LanguageCode.h"
#include "vorn/core/VornNls.h"

namespace vorn {

namespace {

// The unformatted text: the number alone brings no argument for a placeholder the message may have.
std::string libraryText(unsigned int messageId) {
    Pointer<Nls> catalogue = VornNls::pNls.getOrCreate(
        [] { return Pointer<Nls>(DynamicPointer<Nls>(new VornNls(LanguageCode()))); });
    return catalogue->getMsg(messageId);
}

} // namespace

ClientException::ClientException() = default;

ClientException::ClientException(unsigned int messageId) : Exception(libraryText(messageId)) {}

ClientException::ClientException(std::string text) : Exception(std::move(text)) {}

ClientException::~ClientException() = default;

} // namespace vorn

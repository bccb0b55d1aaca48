#include "zelservice/vocabulary/ConfigDto.h"

#include <utility>

ConfigDto::ConfigDto(vorn::Pointer<vorn::XmlElement> element) : element(std::move(element)) {}

ConfigDto::~ConfigDto() = default;

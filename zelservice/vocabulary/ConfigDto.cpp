/*
 * Stores the handed element by moving the pointer in, and defaults the destructor.
 */
#include "zelservice/vocabulary/ConfigDto.h"

#include <utility>

ConfigDto::ConfigDto(vorn::Pointer<vorn::XmlElement> xml) : element(std::move(xml)) {}

ConfigDto::~ConfigDto() = default;

/*
 * Only stores the fixed system kind; reading and writing are left to the subclasses.
 */
#include "zelservice/vocabulary/ConfigSystem.h"

ConfigSystem::ConfigSystem(SystemType type) : systemType(type) {}

ConfigSystem::~ConfigSystem() = default;

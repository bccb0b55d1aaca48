#include "zelservice/vocabulary/ConfigSystem.h"

ConfigSystem::ConfigSystem(DigitalSystem::SystemType type) : systemType(type) {}

ConfigSystem::~ConfigSystem() = default;

#include "vandrelservice/VandrelBackend.h"

VandrelBackend::~VandrelBackend() = default;

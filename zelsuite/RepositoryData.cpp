#include "zelsuite/RepositoryData.h"

RepositoryData::RepositoryData() = default;

RepositoryData::~RepositoryData() = default;

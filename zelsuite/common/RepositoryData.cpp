#include "zelsuite/common/RepositoryData.h"

RepositoryData::RepositoryData() = default;

RepositoryData::~RepositoryData() = default;

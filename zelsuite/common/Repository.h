#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "vorn/Logger.h"
#include "vorn/Pointer.h"
#include "zelsuite/common/RepositoryData.h"

// The view settings of one digital system in memory: the control dialogs leave their last choices here
// and read them back when they are made again. A system's store is emptied when the system restarts;
// nothing is saved. Stores are keyed by the system id alone, so systems of two services with the same
// id share one.
//
// Threads: GUI thread only; nothing here takes a lock.
class Repository {
public:
    // The store of the system, made empty on first use and kept for the program's run.
    static vorn::Pointer<Repository> getRepository(uint32_t systemId);
    // Empties the system's store; nothing when it has none. Holders of the store keep a valid, empty one.
    static void clear(unsigned int systemId);

    // Null when nothing is stored under the name.
    vorn::Pointer<RepositoryData> getData(const std::string& name);
    // Replaces what was stored under the name.
    void setData(const std::string& name, vorn::Pointer<RepositoryData> data);
    void clear();

private:
    static vorn::Logger logger;
    static std::map<uint32_t, vorn::Pointer<Repository>> registry;

    std::map<std::string, vorn::Pointer<RepositoryData>> records;
};

#include "zelsuite/common/Repository.h"

#include "zelsuite/common/GuiThread.h"

vorn::Logger Repository::logger = vorn::Logger::getInstance(vorn::Logger::OFF, "Repository");

std::map<uint32_t, vorn::Pointer<Repository>> Repository::registry;

vorn::Pointer<Repository> Repository::getRepository(uint32_t systemId) {
    assertGuiThread("Repository::getRepository");
    auto found = registry.find(systemId);
    if (found != registry.end()) {
        return found->second;
    }
    vorn::Pointer<Repository> store = vorn::DynamicPointer<Repository>(new Repository());
    registry.emplace(systemId, store);
    return store;
}

void Repository::clear(unsigned int systemId) {
    assertGuiThread("Repository::clear");
    auto found = registry.find(systemId);
    if (found != registry.end()) {
        found->second->clear();
    }
}

vorn::Pointer<RepositoryData> Repository::getData(const std::string& name) {
    auto found = records.find(name);
    return found == records.end() ? vorn::Pointer<RepositoryData>() : found->second;
}

void Repository::setData(const std::string& name, vorn::Pointer<RepositoryData> data) {
    records[name] = data;
}

void Repository::clear() {
    records.clear();
}

// The view settings repository: one store per system id, records replaced by name, and a restart's
// clearing seen through every holder of the store.
#include <gtest/gtest.h>

#include "vorn/core/Pointer.h"
#include "zelsuite/common/Repository.h"
#include "zelsuite/common/RepositoryData.h"

namespace {

class Record : public RepositoryData {
public:
    explicit Record(int recordValue) : value(recordValue) {}
    int value;
};

vorn::Pointer<RepositoryData> record(int value) {
    return vorn::DynamicPointer<Record>(new Record(value));
}

int valueOf(vorn::Pointer<RepositoryData> data) {
    return vorn::Pointer<Record>(data)->value;
}

TEST(RepositoryTest, OneStorePerSystemIdSharedByEveryoneWhoAsks) {
    vorn::Pointer<Repository> first = Repository::getRepository(101);
    vorn::Pointer<Repository> second = Repository::getRepository(101);
    EXPECT_TRUE(first == second);
    EXPECT_TRUE(first->getData("KeyboardData").isNull());

    first->setData("KeyboardData", record(1));
    first->setData("KeyboardData", record(2));
    EXPECT_EQ(2, valueOf(second->getData("KeyboardData")));
    EXPECT_TRUE(second->getData("keyboarddata").isNull());

    // Another id is another store: two services with a system 101 each share the one above.
    vorn::Pointer<Repository> other = Repository::getRepository(102);
    EXPECT_FALSE(other == first);
    EXPECT_TRUE(other->getData("KeyboardData").isNull());
}

TEST(RepositoryTest, ClearingASystemEmptiesTheStoreItsHoldersKeep) {
    vorn::Pointer<Repository> held = Repository::getRepository(201);
    held->setData("KeyboardData", record(1));
    held->setData("TrainControlData", record(2));
    Repository::getRepository(202)->setData("KeyboardData", record(3));

    Repository::clear(201u);
    EXPECT_TRUE(held->getData("KeyboardData").isNull());
    EXPECT_TRUE(held->getData("TrainControlData").isNull());
    EXPECT_TRUE(held == Repository::getRepository(201));
    EXPECT_EQ(3, valueOf(Repository::getRepository(202)->getData("KeyboardData")));

    // A system that never had a store is passed over.
    Repository::clear(203u);
    held->setData("KeyboardData", record(4));
    EXPECT_EQ(4, valueOf(Repository::getRepository(201)->getData("KeyboardData")));
}

} // namespace

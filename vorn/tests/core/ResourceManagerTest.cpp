/*
 * Checks that copies of a ResourceManager share one handle and that its object is destroyed only
 * once the last copy lets go. It also checks that an empty manager and a manager built from
 * nullptr both give nullptr through operator~. For FinalizerManager, copies over one id release it
 * once, and a finaliser whose id was set to 0 releases nothing. The test classes count releases in
 * counters that the tests read.
 */
#include <gtest/gtest.h>

#include "vorn/core/ResourceManager.h"
#include "vorn/platform/Handle.h"

namespace vorn {
namespace {

class CountedObject : public platform::HandleObject {
public:
    explicit CountedObject(int& closeCount) : closed(closeCount) {}
    ~CountedObject() override { ++closed; }

private:
    // A reference to the test's local counter, so the object must be destroyed before that local
    // goes away; assigning an empty manager to third destroys it in time.
    int& closed;
};

TEST(ResourceManagerTest, LastOfThreeCopiesClosesTheHandleOnce) {
    int closed = 0;
    auto* first = new ResourceManager(platform::toHandle(new CountedObject(closed)));
    auto* second = new ResourceManager(*first);
    ResourceManager third;
    // Copy assignment rather than copy construction, so three managers now refer to one handle.
    third = *second;
    EXPECT_EQ(~*first, ~third);
    delete first;
    delete second;
    // Two of three copies are gone, yet the object lives on.
    EXPECT_EQ(closed, 0);
    EXPECT_NE(~third, nullptr);
    // Dropping the last reference makes closed go from 0 to 1 here.
    third = ResourceManager();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(~third, nullptr);
}

TEST(ResourceManagerTest, EmptyAndZeroHandleManagersGiveZero) {
    EXPECT_EQ(~ResourceManager(), nullptr);
    ResourceManager zero(nullptr);
    EXPECT_EQ(~zero, nullptr);
}

// A finaliser over an id that is released by a kill call, and not at all once the id was set to 0.
class IdFinalizer : public Finalizer<unsigned int> {
public:
    // The count is static because the finaliser lives inside the manager, where the test cannot
    // reach it.
    static int kills;
    explicit IdFinalizer(unsigned int id) : Finalizer<unsigned int>(id) {}
    ~IdFinalizer() override {
        if (handle != 0) ++kills;
    }
};
int IdFinalizer::kills = 0;

TEST(ResourceManagerTest, FinalizerOverIdsReleasesOnlyWhatItStillHolds) {
    IdFinalizer::kills = 0;
    {
        FinalizerManager<unsigned int, IdFinalizer> manager(7);
        EXPECT_EQ(~manager, 7u);
        // Both managers are destroyed at the brace, yet kills must reach only 1.
        FinalizerManager<unsigned int, IdFinalizer> copy(manager);
    }
    EXPECT_EQ(IdFinalizer::kills, 1);
    {
        IdFinalizer finalizer(9);
        finalizer.setHandle(0);
        EXPECT_EQ(~finalizer, 0u);
    }
    EXPECT_EQ(IdFinalizer::kills, 1);
}

} // namespace
} // namespace vorn

// The lock order and its check in the debug build.
#include "zelservice/systems/LockOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/FakeStation.h"
#include "zelservice/vocabulary/DecoderDto.h"
#include "zelservice/vocabulary/ZelServiceInterface.h"

namespace {

// Violation messages in the order they were reported, so a comparison checks both their count and
// their order.
typedef std::vector<std::string> Lines;

class LockOrderTest : public ::testing::Test {
protected:
    // The handler is installed only when the build checks the lock order; otherwise every test
    // here skips and nothing is reported anyway.
    LockOrderTest() {
        if (!LockOrder::isChecked()) return;
        LockOrder::setViolationHandler([this](const std::string& violation) { violations.push_back(violation); });
    }
    // The installed handler captures this fixture, so it is replaced by an empty handler before
    // the violations vector it appends to is destroyed.
    ~LockOrderTest() override { LockOrder::setViolationHandler(LockOrder::ViolationHandler()); }

    Lines violations;
};

TEST_F(LockOrderTest, ALockTakenOutOfOrderIsReportedWithBothNames) {
    if (!LockOrder::isChecked()) GTEST_SKIP() << "only the debug build checks the lock order";
    // Only the addresses of these ints matter, as lock identities; two command locks show that the
    // same rank on a different lock is reported while the same lock again is not.
    int command1 = 0, command2 = 0, listeners = 0, service = 0, output = 0;
    struct Step {
        LockOrder::Rank rank;
        const void* lock;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Lines violations;
    } cases[] = {
        {"the documented order",
         {{LockOrder::COMMAND_LOCK, &command1},
          {LockOrder::SYSTEM_LISTENERS, &listeners},
          {LockOrder::SERVICE_LISTENERS, &service},
          {LockOrder::OUTPUT_LOCK, &output}},
         {}},
        {"a lock taken again after later ones",
         {{LockOrder::COMMAND_LOCK, &command1},
          {LockOrder::SYSTEM_LISTENERS, &listeners},
          {LockOrder::COMMAND_LOCK, &command1}},
         {}},
        {"an event handed to the service while writing a line",
         {{LockOrder::OUTPUT_LOCK, &output}, {LockOrder::SERVICE_LISTENERS, &service}},
         {"taking the service's listener set while holding a protocol handler's output lock"}},
        {"a second system's command inside the first's",
         {{LockOrder::COMMAND_LOCK, &command1}, {LockOrder::COMMAND_LOCK, &command2}},
         {"taking a system's command lock while holding a system's command lock"}},
    };
    // The second case shows that taking a lock again that is already held, here command1 after
    // listeners, produces no report.
    for (const Case& c : cases) {
        violations.clear();
        {
            // Each Taken marks its lock held from construction until its unique_ptr is destroyed,
            // so popping from the back releases locks in the opposite order to taking them.
            std::vector<std::unique_ptr<LockOrder::Taken>> taken;
            for (const Step& step : c.steps)
                taken.emplace_back(new LockOrder::Taken(step.rank, step.lock));
            // Released in reverse order, as scopes end.
            while (!taken.empty())
                taken.pop_back();
        }
        // The whole list is compared, so an extra or repeated report fails the case, and the case
        // name is printed on failure.
        EXPECT_EQ(c.violations, violations) << c.name;
    }
    // Nothing is left held once the scopes are over.
    violations.clear();
    // A lone output lock would be reported if any lock from the cases were still recorded as held,
    // so an empty list proves every release was recorded.
    LockOrder::Taken first(LockOrder::OUTPUT_LOCK, &output);
    EXPECT_EQ(Lines{}, violations);
}

// A listener of one system that drives another one from inside the event takes a command lock while
// the first system's listener set is held: another thread doing the same the other way round would
// wait for ever.
class DrivingListener : public DigitalSystemListener {
public:
    explicit DrivingListener(FakeStation& target) : other(target) {}
    // Runs during event delivery of the first station and issues a decoder query on the other
    // station, which takes that station's command lock.
    void notifyEvent(vorn::Pointer<EventDto>) override {
        vorn::Pointer<DecoderDto> query = vorn::DynamicPointer<DecoderDto>(new DecoderDto(1, vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol("M"))));
        other.execute(ZelServiceInterface::QUERY, query);
    }

private:
    // Held by reference, so the target station must outlive this listener.
    FakeStation& other;
};

TEST_F(LockOrderTest, AListenerThatTakesALockItMayNotHoldIsReported) {
    if (!LockOrder::isChecked()) GTEST_SKIP() << "only the debug build checks the lock order";
    // Only the second station is started, since only its execute is driven; the first is used just
    // to deliver an event to its listeners.
    vorn::Pointer<FakeStation> first = vorn::DynamicPointer<FakeStation>(new FakeStation(1));
    vorn::Pointer<FakeStation> second = vorn::DynamicPointer<FakeStation>(new FakeStation(2));
    second->saveDecoderStates = false;
    second->startSystem();
    first->addListener(vorn::DynamicPointer<DigitalSystemListener>(new DrivingListener(*second)));
    first->fireEvent(vorn::DynamicPointer<EventDto>(
        new EventDto(1, vorn::DynamicPointer<DecoderDto>(new DecoderDto(1, vorn::DynamicPointer<DecoderProtocol>(new DecoderProtocol("M")))))));
    // Delivering the event holds the first station's listener set, so the listener's query on the
    // second station is reported exactly once with this message.
    EXPECT_EQ(Lines{"taking a system's command lock while holding a system's listener set"}, violations);
    // Stopped explicitly after the check so the started station does not end the test still
    // running.
    second->stopSystem();
}

} // namespace

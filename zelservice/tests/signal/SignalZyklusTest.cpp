/*
 * Tests the locomotive state Gld, the ordering of GldKey, and the SignalZyklus refresh cycle that
 * hands out one state per getGldForRefresh call. The three helpers build a state, turn a state
 * into a short label, and pull labels from a cycle, so each expectation reads as a list of labels.
 * A cycle starts with an idle placeholder, plus a beacon when constructed with true. update adds
 * or replaces an entry and returns a copy of the entry it replaced, or null. The tests pin down
 * how placeholders, the cursor, multi-protocol states, clear and restore work together.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vorn/core/Pointer.h"
#include "zelservice/catalogues/LocoProtocol.h"
#include "zelservice/signal/Gld.h"
#include "zelservice/signal/GldKey.h"
#include "zelservice/signal/SignalZyklus.h"

namespace {

// Every state built here has three functions {true, false, true} and faces forwards; the size 3
// given to DynamicPointer matches the array length.
Gld locomotive(uint32_t address, const std::string& protocol, uint32_t speed = 0) {
    vorn::Pointer<bool> functions = vorn::DynamicPointer<bool>(new bool[3]{true, false, true}, 3);
    return Gld(vorn::DynamicPointer<LocoProtocol>(new LocoProtocol(protocol)), address, DIRECTION_FORWARDS,
               speed, functions);
}

// "address/type", or "idle" and "beacon" for the placeholders.
std::string name(const Gld& state) {
    // The numeric type in the label follows from the tests: "M2" prints 0, "D2" prints 1 and "X0"
    // prints 2, so locomotive 5 on "M2" is "5/0".
    if (state.isIdle()) return state.getProtocol()->getType() == MFX ? "beacon" : "idle";
    return std::to_string(state.getAddress()) + "/" + std::to_string(state.getProtocol()->getType());
}

// Each getGldForRefresh call moves the cycle on, so this helper changes the cycle's cursor and
// counter as well as reading them.
std::vector<std::string> refresh(SignalZyklus& cycle, int steps) {
    std::vector<std::string> names;
    for (int i = 0; i < steps; ++i) {
        names.push_back(name(cycle.getGldForRefresh()));
    }
    return names;
}

// A null function pointer yields zero functions, and asking for function 0 then gives false rather
// than failing.
TEST(GldTest, WithoutFunctionArrayThereAreNoFunctions) {
    Gld state(vorn::DynamicPointer<LocoProtocol>(new LocoProtocol("M2")), 3, DIRECTION_REARWARDS, 4,
              vorn::Pointer<bool>());
    EXPECT_EQ(state.getNumberOfFunctions(), 0);
    EXPECT_FALSE(state.getFunction(0));
    EXPECT_FALSE(state.isIdle() || state.isToggleImpulse() || state.isEmergencyStop() ||
                 state.isMultiProtocol());
}

TEST(GldTest, CopiesNeverShareTheirFunctions) {
    vorn::Pointer<bool> functions = vorn::DynamicPointer<bool>(new bool[2]{true, false}, 2);
    Gld original(vorn::DynamicPointer<LocoProtocol>(new LocoProtocol("M2")), 3, DIRECTION_FORWARDS, 4,
                 functions);
    *functions[1] = true; // the constructor took a copy
    EXPECT_FALSE(original.getFunction(1));

    // The copy constructor, assignment over an existing state, and a copy of a copy must each
    // carry the same values.
    Gld copy(original);
    Gld assigned = locomotive(9, "D2");
    assigned = original;
    Gld replaced = Gld(assigned);
    EXPECT_EQ(copy.getNumberOfFunctions(), 2);
    EXPECT_TRUE(copy.getFunction(0));
    // Index 2 is past the two functions, and asking for it gives false.
    EXPECT_FALSE(copy.getFunction(2));
    EXPECT_EQ(assigned.getAddress(), 3u);
    EXPECT_EQ(replaced.getSpeed(), 4u);

    // The cycle keeps its own copy of the state: the later setSpeed(9) does not reach the entry it
    // holds, so the returned previous state still has speed 4.
    SignalZyklus cycle(false);
    vorn::Pointer<Gld> previous;
    cycle.update(copy);
    copy.setSpeed(9);
    previous = cycle.update(copy);
    ASSERT_FALSE(previous.isNull());
    EXPECT_EQ(previous->getSpeed(), 4u); // the cycle kept its own copy
}

// Keys compare by address first, then by type; at address 5 MOTOROLA sorts before MFX, and equal
// keys are not less than each other.
TEST(GldKeyTest, OrdersByAddressThenType) {
    EXPECT_TRUE(GldKey(5, MOTOROLA) < GldKey(5, MFX));
    EXPECT_FALSE(GldKey(5, MFX) < GldKey(5, MOTOROLA));
    EXPECT_TRUE(GldKey(5, MFX) < GldKey(6, MOTOROLA));
    EXPECT_FALSE(GldKey(5, DCC) < GldKey(5, DCC));
}

// Without mfx, a new cycle holds only the idle placeholder: protocol "M1", address 0, speed 0, and
// one function that is off.
TEST(SignalZyklusTest, PlaceholdersOfANewCycle) {
    SignalZyklus cycle(false);
    EXPECT_EQ(cycle.getSize(), 1u);
    Gld idle = cycle.getGldForRefresh();
    EXPECT_TRUE(idle.isIdle());
    EXPECT_EQ(idle.getProtocol()->getId(), "M1");
    EXPECT_EQ(idle.getAddress(), 0u);
    EXPECT_EQ(idle.getDirection(), DIRECTION_FORWARDS);
    EXPECT_EQ(idle.getSpeed(), 0u);
    EXPECT_EQ(idle.getNumberOfFunctions(), 1);
    EXPECT_FALSE(idle.getFunction(0));
    // The counter counts wraps: none before the second call.
    EXPECT_EQ(cycle.getRefreshCounter(), 0u);
    // With a single entry every call wraps, so the counter equals the call number minus one, for
    // example 4 after the fifth call.
    for (uint32_t call = 2; call <= 5; ++call) {
        EXPECT_EQ(name(cycle.getGldForRefresh()), "idle");
        EXPECT_EQ(cycle.getRefreshCounter(), call - 1);
    }

    // With mfx, a beacon placeholder joins the idle one, making two entries that take turns.
    SignalZyklus mfx(true);
    EXPECT_EQ(mfx.getSize(), 2u);
    EXPECT_EQ(refresh(mfx, 4), (std::vector<std::string>{"idle", "beacon", "idle", "beacon"}));
    // createBakeGld is static and builds the beacon on its own: protocol "X0" with no functions.
    Gld beacon = SignalZyklus::createBakeGld();
    EXPECT_EQ(beacon.getProtocol()->getId(), "X0");
    EXPECT_EQ(beacon.getNumberOfFunctions(), 0);
}

TEST(SignalZyklusTest, FirstLocomotiveReplacesTheIdleStateAndTakesItsTurn) {
    SignalZyklus cycle(true);
    Gld five = locomotive(5, "M2");
    // The first locomotive has no previous state, and it takes the idle entry's place, so the size
    // stays at 2.
    EXPECT_TRUE(cycle.update(five).isNull());
    EXPECT_EQ(cycle.getSize(), 2u);
    EXPECT_EQ(refresh(cycle, 2), (std::vector<std::string>{"5/0", "beacon"}));
    // The counter rises by one per full pass over the two entries: 1 after two calls, 2 after
    // four.
    EXPECT_EQ(cycle.getRefreshCounter(), 1u);
    EXPECT_EQ(refresh(cycle, 2), (std::vector<std::string>{"5/0", "beacon"}));
    EXPECT_EQ(cycle.getRefreshCounter(), 2u);

    // Whatever its protocol: a DCC locomotive ends the idle state as well.
    cycle.clear();
    // A DCC locomotive after clear likewise replaces idle and then alternates with the beacon.
    Gld dcc = locomotive(2, "D2");
    cycle.update(dcc);
    EXPECT_EQ(refresh(cycle, 3), (std::vector<std::string>{"2/1", "beacon", "2/1"}));
}

// Once 3 has been refreshed, 5 is due next; updating 5 returns its old speed 1, and the very next
// refresh already shows the new speed 7.
TEST(SignalZyklusTest, AChangedLocomotiveAtTheCursorComesNext) {
    SignalZyklus cycle(false);
    Gld three = locomotive(3, "M2", 1);
    Gld five = locomotive(5, "M2", 1);
    cycle.update(three);
    cycle.update(five);
    EXPECT_EQ(name(cycle.getGldForRefresh()), "3/0");

    five.setSpeed(7);
    vorn::Pointer<Gld> previous = cycle.update(five);
    ASSERT_FALSE(previous.isNull());
    EXPECT_EQ(previous->getSpeed(), 1u);
    EXPECT_EQ(cycle.getGldForRefresh().getSpeed(), 7u);

    // Changing one that is not due leaves the turn where it was.
    three.setSpeed(2);
    // The order afterwards stays 3, 5, 3; updating 3 does not move the cursor.
    cycle.update(three);
    EXPECT_EQ(refresh(cycle, 3), (std::vector<std::string>{"3/0", "5/0", "3/0"}));
}

// The same address under two protocol types gives two entries, and the second update returns null
// because nothing of its own type was there.
TEST(SignalZyklusTest, OneEntryPerProtocolTypeUnlessMultiProtocol) {
    SignalZyklus cycle(false);
    Gld motorola = locomotive(3, "M2");
    Gld dcc = locomotive(3, "D2");
    cycle.update(motorola);
    EXPECT_TRUE(cycle.update(dcc).isNull());
    EXPECT_EQ(cycle.getSize(), 2u);
    EXPECT_EQ(refresh(cycle, 2), (std::vector<std::string>{"3/0", "3/1"}));

    SignalZyklus multi(false);
    multi.update(motorola);
    dcc.setMultiProtocol(true);
    // A multi-protocol state replaces every entry at its address, so the cycle drops to one entry
    // and refreshes only 3/1.
    EXPECT_TRUE(multi.update(dcc).isNull());
    EXPECT_EQ(multi.getSize(), 1u);
    EXPECT_EQ(refresh(multi, 2), (std::vector<std::string>{"3/1", "3/1"}));

    // A multi-protocol state does return the entry of its own type.
    dcc.setSpeed(9);
    // The entry returned here is the earlier 3/1 with speed 0, not the replaced "M2" entry.
    vorn::Pointer<Gld> previous = multi.update(dcc);
    ASSERT_FALSE(previous.isNull());
    EXPECT_EQ(previous->getSpeed(), 0u);
}

TEST(SignalZyklusTest, MultiProtocolUpdateOfTheEntryDueGoesOnWithTheNewOne) {
    SignalZyklus cycle(false);
    Gld one = locomotive(1, "M2");
    Gld motorola = locomotive(3, "M2");
    Gld dcc = locomotive(3, "D2");
    Gld four = locomotive(4, "M2");
    cycle.update(one);
    cycle.update(motorola);
    cycle.update(dcc);
    cycle.update(four);
    // The order is 1/0, 3/0, 3/1, 4/0; after 1/0 is taken, the cursor points at 3/0.
    EXPECT_EQ(name(cycle.getGldForRefresh()), "1/0"); // 3/0 is due next
    Gld mfx = locomotive(3, "X0");
    mfx.setMultiProtocol(true);
    // The multi-protocol "X0" state at address 3 replaces both 3/0 and 3/1, so four entries become
    // three, and the new 3/2 is refreshed in the due slot, followed by 4/0 and the wrap to 1/0.
    cycle.update(mfx);
    EXPECT_EQ(cycle.getSize(), 3u);
    EXPECT_EQ(refresh(cycle, 3), (std::vector<std::string>{"3/2", "4/0", "1/0"}));
}

TEST(SignalZyklusTest, PreviousStateIsACopy) {
    SignalZyklus cycle(false);
    Gld state = locomotive(8, "M2", 4);
    cycle.update(state);
    vorn::Pointer<Gld> previous = cycle.update(state);
    ASSERT_FALSE(previous.isNull());
    // Changing the returned copy must not reach the stored entry, which still gives speed 4.
    previous->setSpeed(99);
    EXPECT_EQ(cycle.getGldForRefresh().getSpeed(), 4u);
}

TEST(SignalZyklusTest, ClearKeepsTheCounterAndBringsThePlaceholdersBack) {
    SignalZyklus cycle(false);
    Gld state = locomotive(8, "M2", 4);
    cycle.update(state);
    // The locomotive replaced idle, so one entry wraps on calls two and three, leaving the counter
    // at 2.
    refresh(cycle, 3);
    EXPECT_EQ(cycle.getRefreshCounter(), 2u);
    cycle.clear();
    EXPECT_EQ(cycle.getRefreshCounter(), 2u);
    EXPECT_EQ(refresh(cycle, 1), (std::vector<std::string>{"idle"}));
    // After a clear the first state has no previous one.
    EXPECT_TRUE(cycle.update(state).isNull());

    // Enabling mfx afterwards brings in the beacon; the test expects two entries, idle then
    // beacon, and no change to the counter.
    cycle.setMfxEnabled(true);
    EXPECT_EQ(cycle.getSize(), 2u);
    EXPECT_EQ(refresh(cycle, 2), (std::vector<std::string>{"idle", "beacon"}));
    EXPECT_EQ(cycle.getRefreshCounter(), 2u);
}

// What a cycle held comes back exactly, beside the placeholders of the moment: a multi-protocol state
// keeps the entry of another type it stood beside.
TEST(SignalZyklusTest, RestoreBringsBackExactlyTheStatesTaken) {
    SignalZyklus cycle(true);
    Gld dcc = locomotive(3, "D2", 7);
    dcc.setMultiProtocol(true);
    Gld motorola = locomotive(3, "M2", 5);
    Gld five = locomotive(5, "M2");
    cycle.update(dcc);
    cycle.update(motorola);
    cycle.update(five);
    // getStates leaves out the placeholders and lists the states by address, then type. The
    // multi-protocol "D2" state stays beside the later "M2" one, because only a multi-protocol
    // update replaces entries of other types.
    const std::vector<Gld> states = cycle.getStates();
    std::vector<std::string> names;
    for (const Gld& state : states) {
        names.push_back(name(state));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"3/0", "3/1", "5/0"}));

    cycle.clear();
    // After restore the cycle holds the three states plus both placeholders: four entries when
    // counted by getSize, with the beacon due first and idle coming after 5/0.
    cycle.restore(states);
    EXPECT_EQ(cycle.getSize(), 4u);
    EXPECT_EQ(refresh(cycle, 4), (std::vector<std::string>{"beacon", "3/0", "3/1", "5/0"}));
    EXPECT_EQ(cycle.getGldForRefresh().isIdle(), true);
    // Each is the previous state of its next change.
    Gld faster = locomotive(3, "M2", 6);
    // The restored "M2" entry acts as the previous state, so updating it returns speed 5.
    vorn::Pointer<Gld> previous = cycle.update(faster);
    ASSERT_FALSE(previous.isNull());
    EXPECT_EQ(previous->getSpeed(), 5u);

    // Nothing taken: the placeholders alone.
    cycle.restore({});
    // Restoring an empty list leaves just the idle and beacon placeholders.
    EXPECT_EQ(refresh(cycle, 2), (std::vector<std::string>{"idle", "beacon"}));
}

} // namespace

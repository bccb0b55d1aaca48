#include "vorn/core/Pointer.h"
#include "vorn/core/VornNls.h"

#include "vorn/core/Exception.h"

#include <gtest/gtest.h>

#include <climits>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using vorn::ClassCastException;
using vorn::DynamicPointer;
using vorn::IndexOutOfBoundsException;
using vorn::NullPointerException;
using vorn::Pointer;
using vorn::PointerBase;
using vorn::StaticPointer;

namespace {

// Counts live objects and which form of delete freed them.
struct Counted {
    static int alive;
    static int scalarDeletes;
    static int arrayDeletes;

    int value = 0;

    Counted() { ++alive; }
    Counted(const Counted& other) : value(other.value) { ++alive; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --alive; }

    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void* operator new[](std::size_t size) { return ::operator new[](size); }
    static void operator delete(void* p) {
        ++scalarDeletes;
        ::operator delete(p);
    }
    static void operator delete[](void* p) {
        ++arrayDeletes;
        ::operator delete[](p);
    }

    static void reset() { alive = scalarDeletes = arrayDeletes = 0; }
};
int Counted::alive = 0;
int Counted::scalarDeletes = 0;
int Counted::arrayDeletes = 0;

// An interface with virtual operations but no virtual destructor, held by a pointer to the interface.
struct Interface {
    virtual int kind() const = 0;
};
struct Implementation : Interface {
    static int destroyed;
    std::string payload = std::string(100, 'x'); // a sized or mismatched delete would show here
    int kind() const override { return 1; }
    virtual ~Implementation() { ++destroyed; }
};
int Implementation::destroyed = 0;

struct Unrelated {
    virtual ~Unrelated() = default;
};

class PointerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Counted::reset();
        // The first exception of a process makes the library catalogue's global instance, which holds
        // one holder for good; make it before counting.
        vorn::VornNls::msg(0);
        holdersAtStart = PointerBase::getGlobalReferenceHolderCounter();
    }
    uint32_t holdersNow() const { return PointerBase::getGlobalReferenceHolderCounter() - holdersAtStart; }

    uint32_t holdersAtStart = 0;
};

// Raw element address of a pointer, for checking where an access landed.
template <class T> T* at(const Pointer<T>& p) {
    return ~p;
}

TEST_F(PointerTest, NullConstructionMakesNoHolder) {
    Pointer<Counted> plain;
    DynamicPointer<Counted> dynamicNull(nullptr);
    StaticPointer<Counted> staticNull(nullptr, 4);
    for (const Pointer<Counted>* p : {&plain, static_cast<Pointer<Counted>*>(&dynamicNull),
                                      static_cast<Pointer<Counted>*>(&staticNull)}) {
        EXPECT_TRUE(p->isNull());
        EXPECT_EQ(0, p->size());
        EXPECT_EQ(nullptr, ~*p);
        EXPECT_THROW(**p, NullPointerException);
        EXPECT_THROW((*p)->value, NullPointerException);
    }
    EXPECT_EQ(0u, holdersNow());
}

TEST_F(PointerTest, ElementAccessAndOffsetsAreBoundsChecked) {
    enum Op { INDEX, PLUS };
    struct Case {
        const char* name;
        int arraySize; // 0: null pointer, -1: single object
        int32_t start; // index of the pointer the operation is applied to
        Op op;
        int32_t arg;
        int32_t expectedIndex; // when no exception is expected
        bool throws;
        int32_t value, limit;
        bool tooHigh;
    };
    const Case cases[] = {
        {"null [0]", 0, 0, INDEX, 0, 0, true, 0, -1, true},
        {"null [-1]", 0, 0, INDEX, -1, 0, true, -1, 0, false},
        {"null + 0", 0, 0, PLUS, 0, 0, true, 0, -1, true},
        {"single [0]", -1, 0, INDEX, 0, 0, false, 0, 0, false},
        {"single [1]", -1, 0, INDEX, 1, 0, true, 1, 0, true},
        {"single [-1]", -1, 0, INDEX, -1, 0, true, -1, 0, false},
        {"array@2 + 1", 4, 2, PLUS, 1, 3, false, 0, 0, false},
        {"array@2 + 2", 4, 2, PLUS, 2, 0, true, 4, 3, true},
        {"array@2 + -3", 4, 2, PLUS, -3, 0, true, -1, 0, false},
        {"array@2 + -2", 4, 2, PLUS, -2, 0, false, 0, 0, false},
        {"array@3 [0]", 4, 3, INDEX, 0, 0, false, 0, 0, false},
        {"array@3 [4]", 4, 3, INDEX, 4, 0, true, 4, 3, true},
        // The sum wraps below zero instead of overflowing.
        {"array@2 + INT_MAX", 4, 2, PLUS, INT32_MAX, 0, true, INT32_MIN + 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counted* raw = nullptr;
        Pointer<Counted> base;
        if (c.arraySize == -1) {
            raw = new Counted;
            base = DynamicPointer<Counted>(raw);
        } else if (c.arraySize > 0) {
            raw = new Counted[c.arraySize];
            base = DynamicPointer<Counted>(raw, c.arraySize);
        }
        Pointer<Counted> p = c.start == 0 ? base : base[c.start];
        Counted* before = ~p;
        try {
            Pointer<Counted> r = c.op == INDEX ? p[c.arg] : p + c.arg;
            EXPECT_FALSE(c.throws);
            EXPECT_EQ(raw + c.expectedIndex, ~r);
            EXPECT_TRUE(r == base[c.expectedIndex]);
        } catch (const IndexOutOfBoundsException& e) {
            EXPECT_TRUE(c.throws);
            EXPECT_EQ(c.value, e.getValue());
            EXPECT_EQ(c.limit, e.getLimit());
            EXPECT_EQ(c.tooHigh, e.isTooHigh());
        }
        EXPECT_EQ(before, ~p);
    }
    EXPECT_EQ(0, Counted::alive);
    EXPECT_EQ(0u, holdersNow());
}

TEST_F(PointerTest, DereferenceReachesCurrentElement) {
    Counted* raw = new Counted[3];
    DynamicPointer<Counted> p(raw, 3);
    (*(p + 1)).value = 7;
    p[2]->value = 9;
    EXPECT_EQ(7, raw[1].value);
    EXPECT_EQ(9, raw[2].value);
    EXPECT_EQ(3, p.size());
    EXPECT_EQ(3, p[2].size());
}

TEST_F(PointerTest, LastReleaseDeletesScalarOrArrayOnce) {
    {
        DynamicPointer<Counted> single(new Counted);
        DynamicPointer<Counted> array(new Counted[4], 4);
        EXPECT_EQ(2u, holdersNow());
        Pointer<Counted> copy = single;
        Pointer<Counted> element = array + 3;
        single.setNull();
        array.setNull();
        EXPECT_EQ(5, Counted::alive);
        EXPECT_EQ(0, Counted::scalarDeletes + Counted::arrayDeletes);
        EXPECT_EQ(1, copy.size());
        EXPECT_EQ(4, element.size());
    }
    EXPECT_EQ(0, Counted::alive);
    EXPECT_EQ(1, Counted::scalarDeletes);
    EXPECT_EQ(1, Counted::arrayDeletes);
    EXPECT_EQ(0u, holdersNow());
}

TEST_F(PointerTest, StaticPointerFreesOnlyItsHolder) {
    Counted buffer[3];
    {
        StaticPointer<Counted> p(buffer, 3);
        Pointer<Counted> q = p + 2;
        EXPECT_EQ(buffer + 2, ~q);
        EXPECT_EQ(1u, holdersNow());
        StaticPointer<Counted> single(&buffer[0]);
        EXPECT_EQ(1, single.size());
    }
    EXPECT_EQ(3, Counted::alive);
    EXPECT_EQ(0, Counted::scalarDeletes + Counted::arrayDeletes);
    EXPECT_EQ(0u, holdersNow());
}

TEST_F(PointerTest, ReduceArraySizeShrinksForAllSharersButFreesEverything) {
    {
        DynamicPointer<Counted> p(new Counted[5], 5);
        Pointer<Counted> q = p + 1;
        p.reduceArraySize(7);
        p.reduceArraySize(-1);
        EXPECT_EQ(5, q.size());
        p.reduceArraySize(2);
        EXPECT_EQ(2, p.size());
        EXPECT_EQ(2, q.size());
        EXPECT_THROW(q + 1, IndexOutOfBoundsException);
        q.reduceArraySize(4); // never grows
        EXPECT_EQ(2, p.size());

        DynamicPointer<Counted> single(new Counted);
        single.reduceArraySize(0);
        EXPECT_EQ(1, single.size());
    }
    EXPECT_EQ(0, Counted::alive);
    EXPECT_EQ(1, Counted::arrayDeletes);
    EXPECT_EQ(1, Counted::scalarDeletes);
}

TEST_F(PointerTest, DerivedObjectDiesAsDerivedThroughInterfacePointer) {
    Implementation::destroyed = 0;
    Pointer<Interface> held = DynamicPointer<Implementation>(new Implementation);
    EXPECT_EQ(1, held->kind());
    Pointer<Implementation> back = held; // checked downcast succeeds for the real type
    EXPECT_TRUE(back == held);
    back.setNull();
    EXPECT_EQ(0, Implementation::destroyed);
    held.setNull();
    EXPECT_EQ(1, Implementation::destroyed);
    EXPECT_EQ(0u, holdersNow());
}

TEST_F(PointerTest, AssignmentWithinOneHolderMovesIndexOnly) {
    DynamicPointer<Counted> p(new Counted[4], 4);
    Pointer<Counted> q = p[2];
    Counted* base = ~p;

    p = p;
    EXPECT_EQ(base, ~p);
    p = q;
    EXPECT_EQ(base + 2, ~p);

    // The count is unchanged: dropping the two pointers frees the array, no earlier.
    q.setNull();
    EXPECT_EQ(4, Counted::alive);
    p.setNull();
    EXPECT_EQ(0, Counted::alive);
}

TEST_F(PointerTest, AssignmentBetweenHoldersReleasesTheOldOne) {
    DynamicPointer<Counted> a(new Counted);
    DynamicPointer<Counted> b(new Counted[2], 2);
    Pointer<Counted> target = a;
    Pointer<Counted> source = b + 1;
    a.setNull();
    target = source;
    EXPECT_EQ(2, Counted::alive); // a's object went with its last pointer
    EXPECT_EQ(1, Counted::scalarDeletes);
    EXPECT_EQ(~source, ~target);
    b.setNull();
    source.setNull();
    EXPECT_EQ(2, Counted::alive); // target still holds the array
    target = Pointer<Counted>();
    EXPECT_EQ(0, Counted::alive);
    EXPECT_EQ(0u, holdersNow());
}

// Walking a list: the object that owns the source dies while the source is being assigned.
TEST_F(PointerTest, AssignmentFromPointerOwnedByTheReleasedObject) {
    struct Node {
        Counted payload;
        Pointer<Node> next;
    };
    Pointer<Node> cursor = DynamicPointer<Node>(new Node);
    cursor->next = DynamicPointer<Node>(new Node);
    cursor->next->payload.value = 2;
    cursor = cursor->next;
    EXPECT_EQ(1, Counted::alive);
    EXPECT_EQ(2, cursor->payload.value);
    cursor.setNull();
    EXPECT_EQ(0, Counted::alive);
}

TEST_F(PointerTest, FailedConversionTakesNoReference) {
    Pointer<Unrelated> source = DynamicPointer<Unrelated>(new Unrelated);
    Pointer<Implementation> target = DynamicPointer<Implementation>(new Implementation);
    Implementation* targetObject = ~target;

    EXPECT_THROW(Pointer<Implementation> converted(source), ClassCastException);
    EXPECT_THROW(target = source, ClassCastException);
    EXPECT_EQ(targetObject, ~target);

    // Had either failure taken a reference, the object would outlive this release.
    uint32_t holders = PointerBase::getGlobalReferenceHolderCounter();
    source.setNull();
    EXPECT_EQ(holders - 1, PointerBase::getGlobalReferenceHolderCounter());

    Pointer<Unrelated> nothing;
    Pointer<Implementation> convertedNull(nothing);
    EXPECT_TRUE(convertedNull.isNull());
    target = nothing;
    EXPECT_TRUE(target.isNull());
    EXPECT_EQ(0u, holdersNow());
}

TEST_F(PointerTest, CloneCopiesWholeArrayAndOwnsIt) {
    Counted buffer[3];
    for (int i = 0; i < 3; ++i) {
        buffer[i].value = 10 + i;
    }
    Pointer<Counted> copy;
    {
        StaticPointer<Counted> p(buffer, 3);
        copy = (p + 2).clone();
    }
    EXPECT_EQ(3, copy.size());
    EXPECT_TRUE(copy == copy[0]);
    buffer[0].value = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(10 + i, copy[i]->value);
    }
    EXPECT_EQ(1u, holdersNow());
    copy.setNull();
    EXPECT_EQ(1, Counted::arrayDeletes);
    EXPECT_EQ(3, Counted::alive);

    DynamicPointer<Counted> single(new Counted);
    single->value = 5;
    Pointer<Counted> singleCopy = single.clone();
    EXPECT_NE(~single, ~singleCopy);
    EXPECT_EQ(5, singleCopy->value);
    EXPECT_EQ(1, singleCopy.size());

    EXPECT_TRUE(Pointer<Counted>().clone().isNull());
}

TEST_F(PointerTest, ComparisonUsesElementAddresses) {
    DynamicPointer<Counted> p(new Counted[3], 3);
    Pointer<Counted> null1, null2;
    EXPECT_TRUE(null1 == null2);
    EXPECT_FALSE(null1 < null2);
    EXPECT_TRUE(null1 < p);
    EXPECT_FALSE(p < null1);
    EXPECT_TRUE(p[1] != p[2]);
    EXPECT_TRUE(p[1] < p[2]);
    EXPECT_TRUE((p + 2) == (p + 1) + 1);
    EXPECT_TRUE(p == p[0]);

    Pointer<Interface> asInterface = DynamicPointer<Implementation>(new Implementation);
    Pointer<Implementation> asImplementation = asInterface;
    EXPECT_TRUE(asInterface == asImplementation);
}

TEST_F(PointerTest, ConcurrentCopiesDeleteOnce) {
    constexpr int threads = 8;
    constexpr int rounds = 20000;
    std::vector<Pointer<Counted>> own;
    {
        DynamicPointer<Counted> p(new Counted[2], 2);
        for (int i = 0; i < threads; ++i) {
            own.push_back(p + (i % 2));
        }
    }
    EXPECT_EQ(1u, holdersNow());

    std::mutex mutex;
    std::condition_variable cv;
    bool go = false;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                cv.wait(lock, [&] { return go; });
            }
            Pointer<Counted> mine = own[t];
            own[t].setNull();
            std::vector<Pointer<Counted>> copies;
            for (int r = 0; r < rounds; ++r) {
                copies.push_back(mine);
                Pointer<Counted> tmp = copies.back()[r % 2];
                if (copies.size() == 16) {
                    copies.clear();
                }
            }
        });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        go = true;
    }
    cv.notify_all();
    for (std::thread& w : workers) {
        w.join();
    }
    EXPECT_EQ(0, Counted::alive);
    EXPECT_EQ(1, Counted::arrayDeletes);
    EXPECT_EQ(0u, holdersNow());
}

// Managed holders are made by no constructor of the library; a subclass reaches the holder directly.
template <class T> class ManagedPointer : public Pointer<T> {
public:
    explicit ManagedPointer(T* p) : Pointer<T>(Pointer<T>::makeHolder(p, true, true, -1), p, 0) {}
};

PointerBase* releasedPointer = nullptr;
int hookCalls = 0;
bool recordRelease(PointerBase* p) {
    releasedPointer = p;
    ++hookCalls;
    return true;
}

TEST_F(PointerTest, ManagedHolderReportsReleaseDownToOne) {
    hookCalls = 0;
    PointerBase::pNotifyPointerReleased = &recordRelease;
    PointerBase* released = nullptr;
    {
        ManagedPointer<Counted> p(new Counted);
        {
            Pointer<Counted> q = p;
            released = &q;
            Pointer<Counted> r = p;
            r.setNull();
            EXPECT_EQ(0, hookCalls); // count went 3 -> 2
        }
        EXPECT_EQ(1, hookCalls); // count went 2 -> 1
        EXPECT_EQ(released, releasedPointer);
        EXPECT_EQ(1, Counted::alive);
    }
    EXPECT_EQ(1, hookCalls);
    EXPECT_EQ(0, Counted::alive);
    PointerBase::pNotifyPointerReleased = nullptr;
    EXPECT_EQ(0u, holdersNow());
}

} // namespace

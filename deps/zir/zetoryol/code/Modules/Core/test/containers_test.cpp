// Containers: growth figures, where spare room goes, and element moves,
// copies and destructions counted with an instrumented element type.
#include <gtest/gtest.h>
#include "Core/Containers/Array.h"
#include "Core/Containers/Buffer.h"
#include "Core/Containers/Map.h"
#include "Core/Containers/Queue.h"
#include "Core/Containers/Set.h"

using namespace Oryol;

namespace {

// Checks the containers by counting what they do to their elements. Each special member of Elm
// bumps a field of the global counts, and liveElms follows how many objects exist. A typical test
// fills a container, resets counts so that the filling does not show, performs one operation and
// compares the figures, along with the capacity and the free places in front. The fixture clears
// both globals before each test and afterwards expects liveElms to be back at zero.
struct Counts {
    int ctor = 0, copyCtor = 0, moveCtor = 0, copyAssign = 0, moveAssign = 0, dtor = 0;
    // Shifting elements can construct into raw memory or assign to a live place, so tests that
    // only care about the number of shifts use the sum.
    int moves() const { return moveCtor + moveAssign; }
};
Counts counts;
// objects alive right now; never reset
int liveElms = 0;

struct Elm {
    Elm() : v(0) { counts.ctor++; liveElms++; }
    explicit Elm(int v) : v(v) { counts.ctor++; liveElms++; }
    Elm(const Elm& rhs) : v(rhs.v) { counts.copyCtor++; liveElms++; }
    // The source is marked with -1, so a container that reads a moved-from element fails the value
    // checks.
    Elm(Elm&& rhs) : v(rhs.v) { rhs.v = -1; counts.moveCtor++; liveElms++; }
    // Assignment neither starts nor ends an object, so liveElms stays as it is.
    Elm& operator=(const Elm& rhs) { v = rhs.v; counts.copyAssign++; return *this; }
    Elm& operator=(Elm&& rhs) { v = rhs.v; rhs.v = -1; counts.moveAssign++; return *this; }
    ~Elm() { counts.dtor++; liveElms--; }
    bool operator==(const Elm& rhs) const { return v == rhs.v; }
    bool operator<(const Elm& rhs) const { return v < rhs.v; }
    int v;
};

class ContainersTest : public ::testing::Test {
protected:
    void SetUp() override { counts = Counts(); liveElms = 0; }
    // Containers local to a test body are destroyed before this runs. A positive rest means leaked
    // elements, a negative one means elements destroyed twice.
    void TearDown() override { EXPECT_EQ(liveElms, 0) << "leaked or double-destroyed elements"; }
};

} // namespace

TEST_F(ContainersTest, ArrayGrowthSequenceAndMovesOnReallocation) {
    Array<Elm> a;
    EXPECT_EQ(a.Capacity(), 0);
    a.Add(Elm(0));
    EXPECT_EQ(a.Capacity(), 16);
    for (int i = 1; i < 16; i++) a.Add(Elm(i));
    counts = Counts();
    a.Add(Elm(16));  // the 17th reallocates to 32 and moves the 16
    EXPECT_EQ(a.Capacity(), 32);
    EXPECT_EQ(counts.moveCtor, 16 + 1);  // 16 relocated, 1 new element
    EXPECT_EQ(counts.copyCtor, 0);
    for (int i = 17; i < 33; i++) a.Add(Elm(i));
    EXPECT_EQ(a.Capacity(), 48);
    // the documented sequence beyond: 72, 108, 162, 243
    const int expected[] = {72, 108, 162, 243};
    for (int exp : expected) {
        const int before = a.Capacity();
        while (a.Capacity() == before) a.Add(Elm(a.Size()));
        EXPECT_EQ(a.Capacity(), exp);
    }
    for (int i = 0; i < a.Size(); i++) ASSERT_EQ(a[i].v, i);
}

TEST_F(ContainersTest, GrowthIsCappedByMaximum) {
    Array<int> a;
    a.SetAllocStrategy(16, 100);
    a.Reserve(1000);
    for (int i = 0; i < 1000; i++) a.Add(i);
    a.Add(1000);
    // Half of 1000 would be 500, but the maximum growth of 100 limits the step to 1100.
    EXPECT_EQ(a.Capacity(), 1100);
}

TEST_F(ContainersTest, ArrayAddDoesNotUseFrontRoom) {
    Array<Elm> a;
    for (int i = 0; i < 16; i++) a.Add(Elm(i));
    a.Erase(0);  // room only at the front now
    EXPECT_EQ(a.FrontSpare(), 1);
    a.Add(Elm(16));
    // There are only 15 elements in 16 places, yet Add reallocates instead of sliding them
    // forward; the new storage starts without front room.
    EXPECT_EQ(a.Capacity(), 32);
    EXPECT_EQ(a.FrontSpare(), 0);
    EXPECT_EQ(a[0].v, 1);
    EXPECT_EQ(a.Back().v, 16);
}

TEST_F(ContainersTest, EraseMovesTheShorterSide) {
    auto make = [] {
        Array<Elm> a;
        for (int i = 0; i < 10; i++) a.Add(Elm(i));
        return a;
    };
    struct Case { int index; int moves; int frontSpare; };
    // Of ten elements, index 3 has 3 before it and 6 behind, so the front part moves and leaves a
    // free place in front. Index 6 has 6 before and 3 behind, so the back part moves. Erasing
    // either end moves nothing.
    const Case cases[] = {{0, 0, 1}, {3, 3, 1}, {6, 3, 0}, {9, 0, 0}};
    for (const Case& c : cases) {
        Array<Elm> a = make();
        a.Reserve(0);
        counts = Counts();
        a.Erase(c.index);
        EXPECT_EQ(counts.moves(), c.moves) << "index " << c.index;
        // Only the one place that falls vacant is destroyed, whichever side moved.
        EXPECT_EQ(counts.dtor, 1);
        EXPECT_EQ(a.FrontSpare(), c.frontSpare);
        ASSERT_EQ(a.Size(), 9);
        int expect = 0;
        for (int i = 0; i < 9; i++, expect++) {
            // Steps over the erased value: for index 3 the expected values run 0, 1, 2, 4 and so
            // on up to 9.
            if (expect == c.index) expect++;
            EXPECT_EQ(a[i].v, expect);
        }
    }
}

TEST_F(ContainersTest, InsertUsesFrontRoomAndKeepsOrder) {
    Array<Elm> a;
    for (int i = 0; i < 6; i++) a.Add(Elm(i * 10));
    a.Erase(0);
    a.Erase(0);  // two places of front room
    a.Insert(0, Elm(-5));  // front insertion into raw memory
    EXPECT_EQ(a.FrontSpare(), 1);
    // The array holds -5, 20, 30, 40, 50 at this point, so index 2 lies between 20 and 30.
    a.Insert(2, Elm(25));
    a.Insert(a.Size(), Elm(99));
    const int expect[] = {-5, 20, 25, 30, 40, 50, 99};
    ASSERT_EQ(a.Size(), 7);
    for (int i = 0; i < 7; i++) EXPECT_EQ(a[i].v, expect[i]);
}

TEST_F(ContainersTest, InsertFromFullStorageWithRoomOnlyAtFront) {
    Array<int> a;
    for (int i = 0; i < 16; i++) a.Add(i);
    a.Erase(0);  // 15 elements, no room at the back
    a.Insert(15, 100);  // back insertion must move the front part
    // Unlike Add, Insert uses the free place in front: the 15 elements slide forward by one and
    // the capacity stays at 16.
    EXPECT_EQ(a.Capacity(), 16);
    EXPECT_EQ(a.FrontSpare(), 0);
    EXPECT_EQ(a[14], 15);
    EXPECT_EQ(a[15], 100);
    a.Insert(3, 200);  // full: grows
    EXPECT_EQ(a.Capacity(), 32);
    EXPECT_EQ(a[3], 200);
    // Element 0 was erased earlier, so the value 4 stood at index 3 and has moved up by one.
    EXPECT_EQ(a[4], 4);
}

TEST_F(ContainersTest, EraseSwapAndCopyAssignment) {
    Array<Elm> a;
    for (int i = 0; i < 5; i++) a.Add(Elm(i));
    a.EraseSwap(1);
    EXPECT_EQ(a.Size(), 4);
    // The last element fills the hole, giving 0, 4, 2, 3; the order is given up to save moves.
    EXPECT_EQ(a[1].v, 4);
    Array<Elm> b;
    b.SetAllocStrategy(4, 8);
    counts = Counts();
    Array<Elm> c;
    c = a;
    EXPECT_EQ(counts.copyCtor, 4);
    EXPECT_EQ(c.Capacity(), 4);  // exactly the count
    EXPECT_EQ(c.FrontSpare(), 0);
    b = c;
    // Assignment replaces b's own setting of 4 with the default of 16 that c carries.
    EXPECT_EQ(b.GetMinGrow(), 16);
    b.Clear();
    // Clear drops the elements but keeps the storage.
    EXPECT_EQ(b.Capacity(), 4);
}

// copies duplicate the elements and the growth settings, moves take the
// storage over without touching an element, self-assignment changes nothing
TEST_F(ContainersTest, CopiesAndMovesOfEveryContainer) {
    Map<int, Elm> m;
    m.Add(2, Elm(20));
    m.Add(1, Elm(10));
    Set<Elm> s;
    s.Add(Elm(3));
    s.Add(Elm(1));
    Queue<Elm> q;
    q.Enqueue(Elm(7));
    q.Enqueue(Elm(8));
    Array<Elm> a;
    a.SetAllocStrategy(4, 8);
    a.Add(Elm(5));

    counts = Counts();
    Map<int, Elm> mCopy(m);
    Set<Elm> sCopy;
    sCopy = s;
    Queue<Elm> qCopy(q);
    Array<Elm> aCopy(a);
    // Two elements each from the map, the set and the queue, and one from the array.
    EXPECT_EQ(counts.copyCtor, 7);
    EXPECT_EQ(counts.moves(), 0);
    // The map is ordered by key, so index 0 is key 1 although key 2 was added first.
    EXPECT_EQ(mCopy.ValueAtIndex(0).v, 10);
    EXPECT_EQ(sCopy[1].v, 3);
    EXPECT_EQ(qCopy.Front().v, 7);
    EXPECT_EQ(aCopy.GetMinGrow(), 4);
    EXPECT_EQ(aCopy.GetMaxGrow(), 8);
    EXPECT_EQ(m.Size(), 2);

    counts = Counts();
    Map<int, Elm> mMoved(std::move(mCopy));
    Set<Elm> sMoved;
    sMoved = std::move(sCopy);
    Array<Elm> aMoved;
    aMoved = std::move(aCopy);
    // Elements stay where they are in memory; only the ownership of the storage changes.
    EXPECT_EQ(counts.moves() + counts.copyCtor, 0);
    EXPECT_TRUE(mCopy.Empty());
    EXPECT_TRUE(sCopy.Empty());
    EXPECT_EQ(mMoved.ValueAtIndex(1).v, 20);
    EXPECT_EQ(sMoved[0].v, 1);
    EXPECT_EQ(aMoved.GetMinGrow(), 4);
    EXPECT_EQ(aMoved[0].v, 5);

    // The reference names the same object, so this is an assignment to itself and must not clear
    // the source before copying.
    Map<int, Elm>& sameMap = m;
    m = sameMap;
    Set<Elm>& sameSet = s;
    s = std::move(sameSet);
    EXPECT_EQ(m.Size(), 2);
    EXPECT_EQ(s.Size(), 2);
}

TEST_F(ContainersTest, AddingAnElementOfTheArrayItselfSurvivesReallocation) {
    Array<Elm> a;
    for (int i = 0; i < 16; i++) a.Add(Elm(i + 1));
    // The array is full, so this Add reallocates while its argument still refers to an element in
    // the old storage. The value must be taken before that storage goes away.
    a.Add(a[3]);
    EXPECT_EQ(a.Back().v, 4);
    a.Insert(0, a[15]);
    // a[15] held 16 when it was passed, and the shift made by the insertion must not change what
    // is stored.
    EXPECT_EQ(a[0].v, 16);
}

TEST_F(ContainersTest, BackOnEmptyArrayAborts) {
    Array<int> a;
    // A death test runs the statement in a child process and matches its error output, so the
    // abort does not end the test program.
    EXPECT_DEATH(a.Back(), "this->start != this->end");
}

TEST_F(ContainersTest, MapFirstGrowthPutsHalfTheRoomInFront) {
    Map<int, Elm> m;
    m.Add(5, Elm(5));
    EXPECT_EQ(m.Capacity(), 16);
    // An array fills from the front, whereas a sorted map can receive keys at either end, so half
    // of the first 16 places are left free before the first element.
    EXPECT_EQ(m.FrontSpare(), 8);
    counts = Counts();
    m.Add(1, Elm(1));  // index 0: goes into the front room, nothing moves
    EXPECT_EQ(counts.moveAssign, 0);
    EXPECT_EQ(m.KeyAtIndex(0), 1);
    EXPECT_EQ(m.KeyAtIndex(1), 5);
}

TEST_F(ContainersTest, MapEqualKeysNewestFirstAndEraseRemovesAll) {
    Map<int, int> m;
    m.Add(3, 30);
    m.Add(1, 10);
    m.Add(2, 20);
    m.Add(2, 21);
    EXPECT_EQ(m.Size(), 4);
    const int idx = m.FindIndex(2);
    // The keys are now 1, 2, 2, 3. The search gives the first of the equal ones, which is the one
    // added last.
    EXPECT_EQ(idx, 1);
    EXPECT_EQ(m.ValueAtIndex(idx), 21);
    EXPECT_EQ(m[2], 21);
    EXPECT_EQ(m.FindIndex(7), InvalidIndex);
    m.Erase(2);
    EXPECT_FALSE(m.Contains(2));
    EXPECT_EQ(m.Size(), 2);
    m.EraseIndex(0);
    EXPECT_EQ(m.KeyAtIndex(0), 3);
    // Looking up a missing key aborts, whereas std::map would insert a new entry.
    EXPECT_DEATH(m[42], "key == kvp->key");
}

TEST_F(ContainersTest, MapStaysSortedUnderMixedInsertions) {
    Map<int, int> m;
    unsigned seed = 12345;
    for (int i = 0; i < 500; i++) {
        seed = seed * 1103515245u + 12345u;
        // 500 additions over the keys 0 to 199 are bound to repeat some, so equal neighbours are
        // covered too. The fixed seed makes every run use the same keys, and unsigned overflow
        // simply wraps.
        const int key = int((seed >> 8) % 200);
        m.Add(key, i);
    }
    ASSERT_EQ(m.Size(), 500);
    for (int i = 1; i < m.Size(); i++) ASSERT_LE(m.KeyAtIndex(i - 1), m.KeyAtIndex(i));
}

TEST_F(ContainersTest, SetSortsAndRefusesDuplicates) {
    Set<Elm> s;
    s.Add(Elm(3));
    s.Add(Elm(1));
    s.Add(Elm(2));
    ASSERT_EQ(s.Size(), 3);
    EXPECT_EQ(s[0].v, 1);
    EXPECT_EQ(s[2].v, 3);
    ASSERT_NE(s.Find(Elm(2)), nullptr);
    EXPECT_EQ(s.Find(Elm(2))->v, 2);
    EXPECT_EQ(s.Find(Elm(9)), nullptr);
    s.Erase(Elm(1));
    EXPECT_EQ(s.Size(), 2);
    // Unlike the map, the set treats an equal element as an error and aborts.
    EXPECT_DEATH(s.Add(Elm(2)), "Trying to insert duplicate element!");
}

TEST_F(ContainersTest, QueueRestartsAtZeroAndCompactsBeforeGrowing) {
    Queue<Elm> q;
    for (int i = 0; i < 4; i++) q.Enqueue(Elm(i));
    EXPECT_EQ(q.Dequeue().v, 0);
    // Dequeue leaves its place free at the front instead of shifting the rest.
    EXPECT_EQ(q.FrontSpare(), 1);
    while (!q.Empty()) q.Dequeue();
    q.Enqueue(Elm(7));  // empty queue starts at place 0 again
    EXPECT_EQ(q.FrontSpare(), 0);
    EXPECT_EQ(q.Front().v, 7);

    Queue<int> r;
    for (int i = 0; i < 16; i++) r.Enqueue(i);
    r.Dequeue();
    r.Dequeue();
    r.Enqueue(16);  // back full, room in front: compact instead of growing
    // 14 elements remain after two removals. They slide to the start to make room for 16, which
    // gives 15 in the same storage.
    EXPECT_EQ(r.Capacity(), 16);
    EXPECT_EQ(r.FrontSpare(), 0);
    EXPECT_EQ(r.Size(), 15);
    for (int i = 2; i <= 16; i++) EXPECT_EQ(r.Dequeue(), i);
}

TEST_F(ContainersTest, BufferGrowsToExactSize) {
    Buffer b;
    // Asking for the data of a buffer that has allocated nothing aborts rather than returning
    // null.
    EXPECT_DEATH(b.Data(), "this->data");
    // Adding by size alone returns the new room for the caller to fill.
    uint8_t* p = b.Add(10);
    for (int i = 0; i < 10; i++) p[i] = uint8_t(i);
    EXPECT_EQ(b.Capacity(), 10);
    const uint8_t more[5] = {10, 11, 12, 13, 14};
    b.Add(more, 5);
    EXPECT_EQ(b.Size(), 15);
    // Unlike the array there is no spare room: 10 + 5 gives exactly 15. Growing may move the
    // bytes, so the check below asks for Data() again instead of using p.
    EXPECT_EQ(b.Capacity(), 15);
    for (int i = 0; i < 15; i++) EXPECT_EQ(b.Data()[i], i);
}

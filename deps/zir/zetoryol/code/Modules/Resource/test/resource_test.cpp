// Resource ids, fixed pools and the registry, the registry checked against
// a std::map model under random create/destroy sequences.
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include "Resource/GfxResourceType.h"
#include "Resource/Id.h"
#include "Resource/ResourcePool.h"
#include "Resource/ResourceRegistry.h"
#include "Resource/resourceBase.h"

using namespace Oryol;

namespace {
struct DummySetup {
    int value = 0;
};
class dummyResource : public _priv::resourceBase<DummySetup> {};
typedef ResourcePool<dummyResource, DummySetup> DummyPool;

// Walks a resource through the pool's whole path: take an Id, assign the setup in state Setup,
// then move it to Valid. When the pool is full, AllocId answers an invalid Id, which is handed
// back without touching the pool, so callers can test the result.
Id create(DummyPool& pool, int value) {
    Id id = pool.AllocId();
    if (id.IsValid()) {
        DummySetup setup;
        setup.value = value;
        pool.Assign(id, setup, ResourceState::Setup);
        pool.UpdateState(id, ResourceState::Valid);
    }
    return id;
}
} // namespace

TEST(ResourceIdTest, InvalidAndOrdering) {
    Id invalid;
    EXPECT_FALSE(invalid.IsValid());
    // An invalid Id has all 64 bits set.
    EXPECT_EQ(invalid.Value(), ~uint64_t(0));
    Id a(1, 5, GfxResourceType::Texture), b(1, 5, GfxResourceType::Texture), c(2, 0, GfxResourceType::Texture);
    EXPECT_TRUE(a.IsValid());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Stamp 1 with slot 5 sorts before stamp 2 with slot 0, so the stamp outweighs the slot index.
    EXPECT_TRUE(a < c);
    // only the stamp decides validity
    Id odd(0, Id::InvalidSlotIndex, Id::InvalidType);
    EXPECT_TRUE(odd.IsValid());
}

TEST(ResourcePoolTest, SlotsAndStampsInOrderAndStaleIdsRejected) {
    DummyPool pool;
    pool.Setup(GfxResourceType::Mesh, 128);
    EXPECT_EQ(pool.GetNumFreeSlots(), 128);
    std::vector<Id> ids;
    for (int i = 0; i < 3; i++) {
        ids.push_back(create(pool, i));
        EXPECT_EQ(ids.back().SlotIndex, i);
        EXPECT_EQ(ids.back().UniqueStamp, uint32_t(i));
        EXPECT_EQ(ids.back().Type, GfxResourceType::Mesh);
    }
    // Kept as the stale Id: after the next line it names a slot that is free, and later one that
    // belongs to another resource.
    const Id old0 = ids[0];
    pool.Unassign(old0);
    // 126 slots are free here (128 - 3 + 1). The 125 creations use up the slots that were never
    // taken and leave only slot 0.
    for (int i = 0; i < 125; i++) create(pool, 100 + i);
    // 127 created since the free: slot 0 comes back last, with a new stamp
    EXPECT_EQ(pool.GetNumFreeSlots(), 1);
    Id reused = create(pool, 999);
    EXPECT_EQ(reused.SlotIndex, 0);
    EXPECT_NE(reused.UniqueStamp, old0.UniqueStamp);
    EXPECT_EQ(pool.Lookup(old0), nullptr);
    EXPECT_EQ(pool.QueryResourceInfo(old0).State, ResourceState::InvalidState);
    ASSERT_NE(pool.Lookup(reused), nullptr);
    EXPECT_EQ(pool.Lookup(reused)->Setup.value, 999);
    // a stale Id changes nothing
    pool.Unassign(old0);
    pool.UpdateState(old0, ResourceState::Failed);
    // The live resource sits in the same slot 0 that old0 names. If the pool matched on the slot
    // index alone, the two calls above would have freed it or set it to Failed.
    EXPECT_EQ(pool.QueryResourceInfo(reused).State, ResourceState::Valid);
}

TEST(ResourcePoolTest, FullPoolAnswersInvalidId) {
    DummyPool pool;
    pool.Setup(GfxResourceType::Texture, 128);
    for (int i = 0; i < 128; i++) ASSERT_TRUE(create(pool, i).IsValid());
    EXPECT_EQ(pool.GetNumFreeSlots(), 0);
    // the 129th live resource fails instead of corrupting the pool
    EXPECT_FALSE(pool.AllocId().IsValid());
    const ResourcePoolInfo info = pool.QueryPoolInfo();
    EXPECT_EQ(info.NumSlots, 128);
    EXPECT_EQ(info.NumUsedSlots, 128);
    // Every slot counts as Valid because create() ends with that state change.
    EXPECT_EQ(info.NumSlotsByState[ResourceState::Valid], 128);
}

TEST(ResourcePoolTest, AgeCountsFramesSinceTheLastStateChange) {
    DummyPool pool;
    pool.Setup(GfxResourceType::Texture, 4);
    Id id = create(pool, 1);
    // The state last changed inside create(), before these calls, so three updates make an age of
    // 3.
    for (int i = 0; i < 3; i++) pool.Update();
    const ResourceInfo info = pool.QueryResourceInfo(id);
    EXPECT_EQ(info.State, ResourceState::Valid);
    EXPECT_EQ(info.Age, 3);
    pool.Unassign(id);
    // Once released, the Id answers age 0 and no longer the 3 counted above.
    EXPECT_EQ(pool.QueryResourceInfo(id).Age, 0);
    // The single creation used slot 0, and freeing it does not change which slot was allocated
    // last.
    EXPECT_EQ(pool.GetLastAllocSlot(), 0);
}

TEST(ResourceRegistryTest, SharedAndNonSharedLocators) {
    ResourceRegistry reg;
    reg.Setup(256);
    Id a(0, 0, GfxResourceType::Texture), b(1, 1, GfxResourceType::Texture), c(2, 2, GfxResourceType::Texture);
    reg.Add(Locator("tex"), a, ResourceLabel(0));
    reg.Add(Locator::NonShared(), b, ResourceLabel(0));
    reg.Add(Locator::NonShared(StringAtom("tex")), c, ResourceLabel(1));
    EXPECT_EQ(reg.Lookup(Locator("tex")), a);
    // A non-shared locator finds nothing, although b was added under an equal one.
    EXPECT_FALSE(reg.Lookup(Locator::NonShared()).IsValid());
    // The second locator argument takes part in the match: "tex" with 7 is not the "tex" added
    // above.
    EXPECT_FALSE(reg.Lookup(Locator(StringAtom("tex"), 7)).IsValid());
    EXPECT_EQ(reg.GetLabel(c).Value, 1);
    EXPECT_EQ(reg.GetNumResources(), 3);
    // An Id may be registered only once, even under a new locator; a second Add stops the program.
    // The death test runs the statement in a child process, so reg is unchanged here.
    EXPECT_DEATH(reg.Add(Locator("other"), a, ResourceLabel(2)), "idIndexMap.Contains");
}

// Removal by label spares a shader only when its locator is shared: the plain shader and the
// shared texture with the same label both go. Only the label All takes the shared shader as well.
TEST(ResourceRegistryTest, SharedShadersOutliveTheirLabel) {
    ResourceRegistry reg;
    reg.Setup(16);
    Id sharedShader(0, 0, GfxResourceType::Shader), plainShader(1, 1, GfxResourceType::Shader),
        tex(2, 0, GfxResourceType::Texture);
    reg.Add(Locator("shd"), sharedShader, ResourceLabel(5));
    reg.Add(Locator::NonShared(), plainShader, ResourceLabel(5));
    reg.Add(Locator("t"), tex, ResourceLabel(5));
    EXPECT_TRUE(reg.Remove(ResourceLabel(9)).Empty());
    Array<Id> removed = reg.Remove(ResourceLabel(5));
    ASSERT_EQ(removed.Size(), 2);
    // highest entry position first
    EXPECT_EQ(removed[0], tex);
    EXPECT_EQ(removed[1], plainShader);
    EXPECT_EQ(reg.Lookup(Locator("shd")), sharedShader);
    removed = reg.Remove(ResourceLabel(ResourceLabel::All));
    ASSERT_EQ(removed.Size(), 1);
    EXPECT_EQ(removed[0], sharedShader);
    EXPECT_EQ(reg.GetNumResources(), 0);
}

TEST(ResourceRegistryTest, MatchesAMapModelUnderRandomSequences) {
    struct ModelEntry { std::string name; bool shared; int label; uint16_t type; };
    // The fixed seed repeats the same sequence on each run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(20261221);
    ResourceRegistry reg;
    reg.Setup(256);
    std::map<uint64_t, ModelEntry> model;
    std::map<std::string, uint64_t> byName;
    uint32_t stamp = 0;
    for (int step = 0; step < 4000; step++) {
        const int op = int(rng() % 10);
        // Six of ten steps add and four remove. 300 names and 6 labels are few enough for names to
        // repeat and for removals to hit several entries.
        if (op < 6) {
            ModelEntry e;
            e.shared = (rng() % 2) == 0;
            e.name = "res" + std::to_string(rng() % 300);
            e.label = int(rng() % 6);
            e.type = uint16_t(rng() % 5);
            if (e.shared && byName.count(e.name)) {
                // a creation with a known shared locator reuses the resource
                EXPECT_EQ(reg.Lookup(Locator(e.name.c_str())).Value(), byName[e.name]);
                continue;
            }
            // The stamp grows with each entry added, so Ids stay unique even though the 128 slot
            // indices repeat.
            const Id id(stamp++, uint16_t(rng() % 128), e.type);
            const Locator loc = e.shared ? Locator(e.name.c_str()) : Locator::NonShared(StringAtom(e.name.c_str()));
            reg.Add(loc, id, ResourceLabel(e.label));
            model[id.Value()] = e;
            if (e.shared) byName[e.name] = id.Value();
        }
        else {
            // The second draw happens only when op is 9, so All comes up in about one step of 200
            // (1/10 x 1/20). The other removals use a label from 0 to 5.
            const int label = (op == 9 && rng() % 20 == 0) ? ResourceLabel::All : int(rng() % 6);
            Array<Id> removed = reg.Remove(ResourceLabel(label));
            std::set<uint64_t> expected;
            for (const auto& kv : model) {
                const bool sharedShader = kv.second.shared && kv.second.type == GfxResourceType::Shader;
                if (label == ResourceLabel::All || (kv.second.label == label && !sharedShader)) {
                    expected.insert(kv.first);
                }
            }
            std::set<uint64_t> got;
            for (const Id& id : removed) got.insert(id.Value());
            // Compared as sets: the order of removal is left to the label test above.
            ASSERT_EQ(got, expected) << "step " << step;
            for (uint64_t v : expected) {
                // The name is read from the model entry, so byName has to be cleaned before that
                // entry is erased.
                if (model[v].shared) byName.erase(model[v].name);
                model.erase(v);
            }
        }
        ASSERT_EQ(reg.GetNumResources(), int(model.size()));
        // every entry is found by Id, shared ones also by locator
        for (int i = 0; i < reg.GetNumResources(); i++) {
            // Reaches each entry by position and then again by its Id, so both ways must still
            // agree after earlier removals.
            const Id id = reg.GetIdByIndex(i);
            ASSERT_TRUE(model.count(id.Value()));
            const ResourceRegistry::Entry* e = reg.FindEntryById(id);
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(e->id, id);
            ASSERT_EQ(e->label.Value, model[id.Value()].label);
        }
        for (const auto& kv : byName) {
            ASSERT_EQ(reg.Lookup(Locator(kv.first.c_str())).Value(), kv.second);
        }
    }
}

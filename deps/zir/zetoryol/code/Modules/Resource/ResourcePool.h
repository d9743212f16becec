/*
 * Hands out Ids for a fixed array of records and finds a record again from its Id. AllocId takes a
 * slot from the free queue and stamps a new Id, Assign writes that Id into the record, and from
 * then on UpdateState, Lookup, Get and Unassign reach it through slotOf. Because slotOf compares
 * the whole Id, an Id kept after Unassign no longer matches once its slot is reused. Setup has to
 * come first, and Update advances the frame counter from which ages are computed.
 */
#pragma once
//------------------------------------------------------------------------------
//  Resource/ResourcePool.h
//  Fixed-size pool of resource records of one kind. Slots are handed out
//  first in, first out; the pool never grows, and a full pool answers the
//  invalid Id.
//------------------------------------------------------------------------------
#include "Core/Containers/Array.h"
#include "Core/Containers/Queue.h"
#include "Core/Assertion.h"
#include "Core/Log.h"
#include "Resource/Id.h"
#include "Resource/ResourceState.h"

namespace Oryol {

// RESOURCE must be default-constructible and have the members id, State, stateFrame and Setup;
// SETUP must be assignable to that Setup member.
template<class RESOURCE, class SETUP> class ResourcePool {
public:
    ResourcePool() : lastAllocSlot(0), valid(false), frameCounter(0), uniqueCounter(0), resourceType(255) {}
    ~ResourcePool() {
        if (this->valid) {
            this->Discard();
        }
    }

    void Setup(uint16_t type, int poolSize) {
        o_assert(!this->valid);
        // The upper limit keeps 0xFFFF free as the invalid index: a pool of 65535 slots ends at
        // index 65534.
        o_assert((poolSize > 0) && (poolSize <= Id::InvalidSlotIndex));
        this->resourceType = type;
        this->resSlots.SetAllocStrategy(0, 0);
        this->freeSlots.Reserve(poolSize);
        this->resSlots.Reserve(poolSize);
        // All records exist from here on, so a slot number is directly an index into resSlots.
        for (int i = 0; i < poolSize; i++) {
            this->resSlots.Add(RESOURCE());
        }
        for (int i = 0; i < poolSize; i++) {
            this->freeSlots.Enqueue(Id::SlotIndexT(i));
        }
        this->lastAllocSlot = 0;
        this->valid = true;
    }
    // The frame and stamp counters are not reset, so after another Setup the stamps continue from
    // where they stood instead of repeating from 0.
    void Discard() {
        o_assert(this->valid);
        this->valid = false;
        this->lastAllocSlot = 0;
        this->resSlots = Array<RESOURCE>();
        this->freeSlots = Queue<Id::SlotIndexT>();
    }
    bool IsValid() const { return this->valid; }

    /// a new Id on a free slot, or the invalid Id when every slot is taken
    Id AllocId() {
        o_assert(this->valid);
        if (this->freeSlots.Empty()) {
            Log::Warn("ResourcePool::AllocId(): pool full (type: '%d', size: '%d')\n",
                      int(this->resourceType), this->resSlots.Size());
            return Id::InvalidId();
        }
        const Id::SlotIndexT slot = this->freeSlots.Dequeue();
        if (slot > this->lastAllocSlot) {
            this->lastAllocSlot = slot;
        }
        // The first Id gets stamp 0. The record does not know the Id until Assign stores it, so
        // slotOf and the methods built on it answer nothing for it before that.
        return Id(this->uniqueCounter++, slot, this->resourceType);
    }
    /// fills the slot of a freshly allocated Id
    RESOURCE& Assign(const Id& id, const SETUP& setup, ResourceState::Code state) {
        o_assert(id.IsValid() && (id.Type == this->resourceType) && (id.SlotIndex < this->resSlots.Size()));
        RESOURCE& res = this->resSlots[id.SlotIndex];
        res.id = id;
        res.State = state;
        // Age is counted from this frame, and a change of state restarts it.
        res.stateFrame = this->frameCounter;
        res.Setup = setup;
        return res;
    }
    // An Id that has lost its slot gives a warning and changes nothing, so a late result cannot
    // alter the slot's next owner.
    void UpdateState(const Id& id, ResourceState::Code state) {
        RESOURCE* res = this->slotOf(id);
        if (nullptr == res) {
            Log::Warn("ResourcePool::UpdateState(): id not in pool (type: '%d', slot: '%d')\n",
                      int(id.Type), int(id.SlotIndex));
            return;
        }
        res->State = state;
        res->stateFrame = this->frameCounter;
    }
    /// frees the slot of id and queues it for reuse
    void Unassign(const Id& id) {
        RESOURCE* res = this->slotOf(id);
        if (nullptr == res) {
            Log::Warn("ResourcePool::Unassign(): id not in pool (type: '%d', slot: '%d')\n",
                      int(id.Type), int(id.SlotIndex));
            return;
        }
        res->id = Id::InvalidId();
        res->State = ResourceState::Initial;
        res->stateFrame = 0;
        // Runs after the record's id was invalidated, because the loop tests that id too. With
        // slots 0 to 2 assigned, freeing 1 leaves the mark at 2; freeing 2 then moves it past 2
        // and 1 to 0. It stops at 0 even when slot 0 is free.
        while ((this->lastAllocSlot > 0) && !this->resSlots[this->lastAllocSlot].id.IsValid()) {
            this->lastAllocSlot--;
        }
        this->freeSlots.Enqueue(id.SlotIndex);
    }
    /// the record when the slot holds exactly this Id and it is Valid
    RESOURCE* Lookup(const Id& id) {
        RESOURCE* res = this->slotOf(id);
        return (res && (ResourceState::Valid == res->State)) ? res : nullptr;
    }
    /// the record when the slot holds exactly this Id, whatever its state
    RESOURCE* Get(const Id& id) { return this->slotOf(id); }

    // To be called once per frame, as ages are differences of this counter.
    void Update() { this->frameCounter++; }

    ResourceInfo QueryResourceInfo(const Id& id) const {
        ResourceInfo info;
        // The cast is needed because slotOf is not const; nothing is modified. If the Id is not
        // held, the defaults InvalidState and age 0 are returned. A state set in frame 10 and
        // queried in frame 14 has age 4.
        const RESOURCE* res = const_cast<ResourcePool*>(this)->slotOf(id);
        if (res) {
            info.State = res->State;
            info.Age = this->frameCounter - res->stateFrame;
        }
        return info;
    }
    ResourcePoolInfo QueryPoolInfo() const {
        ResourcePoolInfo info;
        for (const RESOURCE& res : this->resSlots) {
            if ((res.State >= 0) && (res.State < ResourceState::NumStates)) {
                info.NumSlotsByState[res.State]++;
            }
        }
        info.ResourceType = this->resourceType;
        info.NumSlots = this->resSlots.Size();
        info.NumFreeSlots = this->freeSlots.Size();
        // Derived from the queue rather than the states, so a slot counts as used from AllocId on,
        // even before Assign.
        info.NumUsedSlots = info.NumSlots - info.NumFreeSlots;
        return info;
    }
    int GetNumFreeSlots() const { return this->freeSlots.Size(); }
    int GetNumSlots() const { return this->resSlots.Size(); }
    uint16_t GetResourceType() const { return this->resourceType; }
    int GetLastAllocSlot() const { return this->lastAllocSlot; }
    int32_t GetFrameCounter() const { return this->frameCounter; }

    /// every slot in index order
    Array<RESOURCE>& Slots() { return this->resSlots; }

private:
    // The index is checked before the array access. If slot 3 was freed with stamp 7 and reused
    // with stamp 12, the old Id finds the slot but fails the comparison and yields null. Invalid
    // Ids are refused early, since they would otherwise equal the id of a freed record.
    RESOURCE* slotOf(const Id& id) {
        if (!this->valid || !id.IsValid() || (id.SlotIndex >= this->resSlots.Size())) {
            return nullptr;
        }
        RESOURCE& res = this->resSlots[id.SlotIndex];
        return (res.id == id) ? &res : nullptr;
    }

    Id::SlotIndexT lastAllocSlot;
    bool valid;
    int32_t frameCounter;
    uint32_t uniqueCounter;
    uint16_t resourceType;
    Array<RESOURCE> resSlots;
    Queue<Id::SlotIndexT> freeSlots;
};

} // namespace Oryol

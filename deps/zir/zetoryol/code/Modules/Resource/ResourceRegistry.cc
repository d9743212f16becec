//------------------------------------------------------------------------------
//  ResourceRegistry.cc
//------------------------------------------------------------------------------
#include "Resource/ResourceRegistry.h"
#include "Resource/GfxResourceType.h"
#include "Core/Assertion.h"

namespace Oryol {

ResourceRegistry::~ResourceRegistry() {
    if (this->valid) {
        this->Discard();
    }
}

void
ResourceRegistry::Setup(int reserveSize) {
    o_assert(!this->valid);
    this->entries.Reserve(reserveSize);
    this->locatorIndexMap.Reserve(reserveSize);
    this->idIndexMap.Reserve(reserveSize);
    this->valid = true;
}

void
ResourceRegistry::Discard() {
    o_assert(this->valid);
    this->entries.Clear();
    this->locatorIndexMap.Clear();
    this->idIndexMap.Clear();
    this->valid = false;
}

// Both maps store positions in entries, so code that moves an entry must correct them. A
// non-shared locator gets no map entry, which lets several resources carry the same non-shared
// name; they are found by Id.
void
ResourceRegistry::Add(const Locator& loc, const Id& id, const ResourceLabel& label) {
    o_assert(this->valid);
    o_assert(!this->idIndexMap.Contains(id));
    this->entries.Add(Entry(loc, id, label));
    const int index = this->entries.Size() - 1;
    if (loc.IsShared()) {
        this->locatorIndexMap.Add(loc, index);
    }
    this->idIndexMap.Add(id, index);
}

Id
ResourceRegistry::Lookup(const Locator& loc) const {
    if (!loc.IsShared()) {
        return Id::InvalidId();
    }
    const int mapIndex = this->locatorIndexMap.FindIndex(loc);
    if (InvalidIndex == mapIndex) {
        return Id::InvalidId();
    }
    return this->entries[this->locatorIndexMap.ValueAtIndex(mapIndex)].id;
}

// Fills the gap with the last entry instead of shifting the rest, so the order of entries is not
// kept. Removing index 1 of A, B, C, D gives A, D, C, and D's stored index changes from 3 to 1.
void
ResourceRegistry::removeEntryAt(int index) {
    const int lastIndex = this->entries.Size() - 1;
    // A copy, not a reference: the slot is overwritten below, while the Id and locator are still
    // needed to erase the map entries.
    const Entry removed = this->entries[index];
    if (index != lastIndex) {
        this->entries[index] = this->entries[lastIndex];
    }
    this->entries.Erase(lastIndex);
    this->idIndexMap.Erase(removed.id);
    if (removed.locator.IsShared()) {
        this->locatorIndexMap.Erase(removed.locator);
    }
    if (index != lastIndex) {
        // the moved entry's positions in both indexes
        const Entry& moved = this->entries[index];
        // Searched after the erases, which can shift positions inside the maps. idIdx is a
        // position in the map; the value stored there is the position in entries.
        const int idIdx = this->idIndexMap.FindIndex(moved.id);
        o_assert(InvalidIndex != idIdx);
        this->idIndexMap.ValueAtIndex(idIdx) = index;
        if (moved.locator.IsShared()) {
            const int locIdx = this->locatorIndexMap.FindIndex(moved.locator);
            o_assert(InvalidIndex != locIdx);
            this->locatorIndexMap.ValueAtIndex(locIdx) = index;
        }
    }
}

Array<Id>
ResourceRegistry::Remove(const ResourceLabel& label) {
    Array<Id> removed;
    const int num = this->entries.Size();
    // The cap limits the memory reserved up front, not the number of Ids returned.
    removed.Reserve(num < 256 ? num : 256);
    // Walking backwards keeps the swap harmless: the entry moved into position i comes from the
    // end and has already been examined. With four entries, removing index 1 brings in the kept
    // entry 3, and the loop goes on at 0.
    for (int i = num - 1; i >= 0; i--) {
        const Entry& entry = this->entries[i];
        bool remove = false;
        if (ResourceLabel::All == label.Value) {
            remove = true;
        }
        else if (entry.label == label) {
            // shared shaders outlive their label
            const bool sharedShader = entry.locator.IsShared() && (GfxResourceType::Shader == entry.id.Type);
            remove = !sharedShader;
        }
        if (remove) {
            // The Id is saved first, because entry refers to a place that removeEntryAt overwrites
            // or erases.
            removed.Add(entry.id);
            this->removeEntryAt(i);
        }
    }
    return removed;
}

bool
ResourceRegistry::Contains(const Id& id) const {
    return this->idIndexMap.Contains(id);
}

// The pointer leads into the entries array, so use it before the next Add or Remove, which can
// move or overwrite entries.
const ResourceRegistry::Entry*
ResourceRegistry::FindEntryById(const Id& id) const {
    const int mapIndex = this->idIndexMap.FindIndex(id);
    if (InvalidIndex == mapIndex) {
        return nullptr;
    }
    return &this->entries[this->idIndexMap.ValueAtIndex(mapIndex)];
}

// Answers null for a non-shared locator even if an entry carries that name. The pointer is as
// short-lived as that of FindEntryById.
const ResourceRegistry::Entry*
ResourceRegistry::FindEntryByLocator(const Locator& loc) const {
    if (!loc.IsShared()) {
        return nullptr;
    }
    const int mapIndex = this->locatorIndexMap.FindIndex(loc);
    if (InvalidIndex == mapIndex) {
        return nullptr;
    }
    return &this->entries[this->locatorIndexMap.ValueAtIndex(mapIndex)];
}

// An unknown Id yields the Invalid label rather than an assertion.
ResourceLabel
ResourceRegistry::GetLabel(const Id& id) const {
    const Entry* entry = this->FindEntryById(id);
    return entry ? entry->label : ResourceLabel(ResourceLabel::Invalid);
}

} // namespace Oryol

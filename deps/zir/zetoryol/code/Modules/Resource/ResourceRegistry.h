#pragma once
//------------------------------------------------------------------------------
//  Resource/ResourceRegistry.h
//  One entry {locator, Id, label} per created resource, indexed by shared
//  locator and by Id. Removal by label keeps shared shaders unless the
//  label is All.
//------------------------------------------------------------------------------
#include "Core/Containers/Array.h"
#include "Core/Containers/Map.h"
#include "Resource/Id.h"
#include "Resource/Locator.h"
#include "Resource/ResourceLabel.h"

namespace Oryol {

class ResourceRegistry {
public:
    struct Entry {
        Entry() {}
        Entry(const Locator& loc, const Id& id, const ResourceLabel& label) : locator(loc), id(id), label(label) {}
        Locator locator;
        Id id;
        ResourceLabel label;
    };

    ResourceRegistry() : valid(false) {}
    ~ResourceRegistry();

    void Setup(int reserveSize);
    void Discard();
    bool IsValid() const { return this->valid; }

    /// adds the entry of a new resource (one per Id)
    void Add(const Locator& loc, const Id& id, const ResourceLabel& label);
    /// the Id of a shared locator, or the invalid Id
    Id Lookup(const Locator& loc) const;
    /// removes the entries of a label (All: every entry), returns their Ids
    Array<Id> Remove(const ResourceLabel& label);

    bool Contains(const Id& id) const;
    const Entry* FindEntryById(const Id& id) const;
    const Entry* FindEntryByLocator(const Locator& loc) const;
    ResourceLabel GetLabel(const Id& id) const;
    int GetNumResources() const { return this->entries.Size(); }
    Id GetIdByIndex(int index) const { return this->entries[index].id; }

private:
    void removeEntryAt(int index);

    bool valid;
    Array<Entry> entries;
    Map<Locator, int> locatorIndexMap;
    Map<Id, int> idIndexMap;
};

} // namespace Oryol

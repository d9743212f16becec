#pragma once
//------------------------------------------------------------------------------
//  Resource/Id.h
//  8-byte handle of a GPU resource: slot index, resource kind and the
//  pool's allocation stamp. The invalid Id has all bits set.
//------------------------------------------------------------------------------
#include <cstdint>

namespace Oryol {

class Id {
public:
    typedef uint16_t SlotIndexT;
    typedef uint16_t TypeT;
    typedef uint32_t UniqueStampT;

    static const SlotIndexT InvalidSlotIndex = 0xFFFF;
    static const TypeT InvalidType = 0xFFFF;
    static const UniqueStampT InvalidUniqueStamp = 0xFFFFFFFF;

    Id() : SlotIndex(InvalidSlotIndex), Type(InvalidType), UniqueStamp(InvalidUniqueStamp) {}
    Id(UniqueStampT stamp, SlotIndexT slot, TypeT type) : SlotIndex(slot), Type(type), UniqueStamp(stamp) {}
    static Id InvalidId() { return Id(); }

    bool IsValid() const { return InvalidUniqueStamp != this->UniqueStamp; }
    void Invalidate() { *this = Id(); }
    /// the 8 bytes as one number (the order of sorted Ids)
    uint64_t Value() const {
        return (uint64_t(this->UniqueStamp) << 32) | (uint64_t(this->Type) << 16) | uint64_t(this->SlotIndex);
    }

    bool operator==(const Id& rhs) const { return this->Value() == rhs.Value(); }
    bool operator!=(const Id& rhs) const { return this->Value() != rhs.Value(); }
    bool operator<(const Id& rhs) const { return this->Value() < rhs.Value(); }

    SlotIndexT SlotIndex;
    TypeT Type;
    UniqueStampT UniqueStamp;
};
static_assert(sizeof(Id) == 8, "Id must be 8 bytes");

} // namespace Oryol

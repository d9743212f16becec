#pragma once
//------------------------------------------------------------------------------
//  Resource/ResourceLabel.h
//  Groups resources for destruction.
//------------------------------------------------------------------------------
#include <cstdint>

namespace Oryol {

class ResourceLabel {
public:
    static const int32_t Invalid = -1;
    /// matches every label
    static const int32_t All = -2;
    /// the label at the bottom of the label stack
    static const int32_t Default = -3;

    ResourceLabel() : Value(Invalid) {}
    ResourceLabel(int32_t value) : Value(value) {}

    bool operator==(const ResourceLabel& rhs) const { return this->Value == rhs.Value; }
    bool operator!=(const ResourceLabel& rhs) const { return this->Value != rhs.Value; }
    bool operator<(const ResourceLabel& rhs) const { return this->Value < rhs.Value; }

    int32_t Value;
};

} // namespace Oryol

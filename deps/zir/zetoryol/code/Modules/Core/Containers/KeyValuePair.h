#pragma once
//------------------------------------------------------------------------------
//  Core/Containers/KeyValuePair.h
//  A key and a value, compared by key only.
//------------------------------------------------------------------------------
#include <utility>

namespace Oryol {

template<class KEY, class VALUE> class KeyValuePair {
public:
    KeyValuePair() : key(), value() {}
    KeyValuePair(const KEY& k, const VALUE& v) : key(k), value(v) {}
    KeyValuePair(KEY&& k, VALUE&& v) : key(std::move(k)), value(std::move(v)) {}
    KeyValuePair(const KeyValuePair& rhs) = default;
    KeyValuePair(KeyValuePair&& rhs) = default;
    KeyValuePair& operator=(const KeyValuePair& rhs) = default;
    KeyValuePair& operator=(KeyValuePair&& rhs) = default;

    bool operator==(const KeyValuePair& rhs) const { return this->key == rhs.key; }
    bool operator!=(const KeyValuePair& rhs) const { return !(this->key == rhs.key); }
    bool operator<(const KeyValuePair& rhs) const { return this->key < rhs.key; }

    KEY key;
    VALUE value;
};

} // namespace Oryol

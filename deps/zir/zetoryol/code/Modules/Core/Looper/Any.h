#pragma once
//------------------------------------------------------------------------------
//  Core/Looper/Any.h
//  A value of any copyable type, for message parameters.
//------------------------------------------------------------------------------
#include <typeinfo>
#include <utility>
#include "Core/Assertion.h"

namespace Oryol {

class Any {
public:
    Any() : holder(nullptr), type(nullptr) {}
    template<class T> Any(const T& value) : holder(new Derived<T>(value)), type(&typeid(T)) {}
    Any(const Any& rhs) : holder(rhs.holder ? rhs.holder->clone() : nullptr), type(rhs.type) {}
    Any(Any&& rhs) : holder(rhs.holder), type(rhs.type) {
        rhs.holder = nullptr;
        rhs.type = nullptr;
    }
    ~Any() { delete this->holder; }

    Any& operator=(const Any& rhs) {
        if (rhs.holder != this->holder) {
            Base* copy = rhs.holder ? rhs.holder->clone() : nullptr;
            delete this->holder;
            this->holder = copy;
            this->type = rhs.type;
        }
        return *this;
    }
    Any& operator=(Any&& rhs) {
        if (&rhs != this) {
            delete this->holder;
            this->holder = rhs.holder;
            this->type = rhs.type;
            rhs.holder = nullptr;
            rhs.type = nullptr;
        }
        return *this;
    }

    bool Empty() const { return nullptr == this->holder; }
    /// whether the held type is U
    template<class U> bool Is() const {
        return this->type && (*this->type == typeid(U));
    }
    template<class U> U& AnyCast() {
        o_assert(Is<U>());
        return static_cast<Derived<U>*>(this->holder)->value;
    }
    template<class U> const U& AnyCast() const {
        o_assert(Is<U>());
        return static_cast<const Derived<U>*>(this->holder)->value;
    }

private:
    class Base {
    public:
        virtual ~Base() {}
        virtual Base* clone() const = 0;
    };
    template<class T> class Derived : public Base {
    public:
        explicit Derived(const T& v) : value(v) {}
        Base* clone() const override { return new Derived<T>(this->value); }
        T value;
    };

    Base* holder;
    const std::type_info* type;
};

template<class U> U& AnyCast(Any& any) { return any.AnyCast<U>(); }
template<class U> const U& AnyCast(const Any& any) { return any.AnyCast<U>(); }

} // namespace Oryol

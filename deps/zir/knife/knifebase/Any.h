#pragma once

// knife::Any holds one copyable value of any type, e.g. the result of a job.
// AnyCast<U>() gives the value back by reference; asking for another type
// is a fatal check.
//
//   knife::Any result = std::string("done");
//   if (result.Is<std::string>()) use(result.AnyCast<std::string>());

#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "llog/llog.h"

namespace knife {

class Any {
 public:
  Any() : type_(&typeid(void)) {}

  template <typename T, typename V = std::decay_t<T>, typename = std::enable_if_t<!std::is_same<V, Any>::value>>
  Any(T&& value) : content_(new Derived<V>(std::forward<T>(value))), type_(&typeid(V)) {}  // NOLINT: implicit

  Any(const Any& other) : content_(other.content_ ? other.content_->Clone() : nullptr), type_(other.type_) {}
  Any(Any&& other) noexcept : content_(std::move(other.content_)), type_(other.type_) {
    other.type_ = &typeid(void);
  }
  Any& operator=(const Any& other) {
    Any(other).Swap(*this);
    return *this;
  }
  Any& operator=(Any&& other) noexcept {
    Any(std::move(other)).Swap(*this);
    return *this;
  }

  void Swap(Any& other) noexcept {
    content_.swap(other.content_);
    std::swap(type_, other.type_);
  }

  bool IsNull() const { return !content_; }
  // The stored type; that of void when empty.
  const std::type_info& Type() const { return *type_; }

  template <typename U>
  bool Is() const {
    return *type_ == typeid(U);
  }

  template <typename U>
  U& AnyCast() {
    CHECK(Is<U>()) << "Any holds " << type_->name() << ", asked for " << typeid(U).name();
    return static_cast<Derived<U>*>(content_.get())->value;
  }
  template <typename U>
  const U& AnyCast() const {
    return const_cast<Any*>(this)->AnyCast<U>();
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual Base* Clone() const = 0;
  };
  template <typename T>
  struct Derived : Base {
    template <typename A>
    explicit Derived(A&& v) : value(std::forward<A>(v)) {}
    Base* Clone() const override { return new Derived(value); }
    T value;
  };

  std::unique_ptr<Base> content_;
  const std::type_info* type_;
};

}  // namespace knife

#pragma once

// kor::any holds one copyable value of any type and gives it back only under
// its exact type. A cast to another type writes an ERROR line and throws
// kor::bad_any_cast (a std::bad_cast).
//
//   kor::any value = 42;
//   int n = kor::any_cast<int>(value);      // 42
//   kor::any_cast<double>(value);           // logs and throws

#include <cstring>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace kor {

class bad_any_cast : public std::bad_cast {
 public:
  const char* what() const noexcept override { return "bad cast"; }
};

namespace any_internal {
// Writes "any_cast badcast. name: <wanted>, <held>" at severity ERROR.
void LogBadCast(const std::type_info& wanted, const std::type_info& held);
// Type names compared byte by byte, so values cross library borders.
inline bool SameType(const std::type_info& a, const std::type_info& b) {
  return std::strcmp(a.name(), b.name()) == 0;
}
}  // namespace any_internal

class any {
 public:
  class placeholder {
   public:
    virtual ~placeholder() = default;
    virtual placeholder* clone() const = 0;
    virtual const std::type_info& type() const = 0;
  };

  template <typename T>
  class holder : public placeholder {
   public:
    explicit holder(const T& v) : value(v) {}
    explicit holder(T&& v) : value(std::move(v)) {}
    placeholder* clone() const override { return new holder(value); }
    const std::type_info& type() const override { return typeid(T); }
    T value;
  };

  any() = default;

  template <typename T, typename V = std::decay_t<T>, typename = std::enable_if_t<!std::is_same<V, any>::value>>
  any(T&& value) : content_(new holder<V>(std::forward<T>(value))) {}  // NOLINT: implicit by design

  any(const any& other) : content_(other.content_ ? other.content_->clone() : nullptr) {}
  any(any&& other) noexcept = default;

  any& operator=(const any& other) {
    any(other).swap(*this);
    return *this;
  }
  any& operator=(any&& other) noexcept {
    any(std::move(other)).swap(*this);
    return *this;
  }
  template <typename T, typename V = std::decay_t<T>, typename = std::enable_if_t<!std::is_same<V, any>::value>>
  any& operator=(T&& value) {
    any(std::forward<T>(value)).swap(*this);
    return *this;
  }

  void swap(any& other) noexcept { content_.swap(other.content_); }
  bool empty() const { return !content_; }
  bool has_value() const { return content_ != nullptr; }
  void reset() { content_.reset(); }

  // The held type; that of void when empty.
  const std::type_info& type() const { return content_ ? content_->type() : typeid(void); }

 private:
  template <typename T>
  friend T* any_cast(any* operand);

  std::unique_ptr<placeholder> content_;
};

// Pointer form: null for a null operand; a different held type logs and throws.
template <typename T>
T* any_cast(any* operand) {
  if (!operand) return nullptr;
  if (!any_internal::SameType(operand->type(), typeid(T))) {
    any_internal::LogBadCast(typeid(T), operand->type());
    throw bad_any_cast();
  }
  return &static_cast<any::holder<T>*>(operand->content_.get())->value;
}

template <typename T>
const T* any_cast(const any* operand) {
  return any_cast<T>(const_cast<any*>(operand));
}

// Value forms: T may be V, const V& or (from a non-const any) V&.
template <typename T>
T any_cast(any& operand) {
  using V = std::remove_cv_t<std::remove_reference_t<T>>;
  return static_cast<T>(*any_cast<V>(&operand));
}

template <typename T>
T any_cast(const any& operand) {
  using V = std::remove_cv_t<std::remove_reference_t<T>>;
  static_assert(!std::is_reference<T>::value || std::is_const<std::remove_reference_t<T>>::value,
                "a const any gives no mutable reference");
  return static_cast<T>(*any_cast<V>(&operand));
}

template <typename T>
T any_cast(any&& operand) {
  using V = std::remove_cv_t<std::remove_reference_t<T>>;
  static_assert(!std::is_reference<T>::value, "cast a temporary any to a value type");
  return static_cast<T>(std::move(*any_cast<V>(&operand)));
}

}  // namespace kor

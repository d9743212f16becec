#pragma once

// Defines a filter class's static type and display names.
#define KOR_FILTER_NAMES(Class, type, display) \
  const std::string& Class::TypeName() {       \
    static const std::string name = type;      \
    return name;                               \
  }                                            \
  const std::string& Class::DisplayName() {    \
    static const std::string name = display;   \
    return name;                               \
  }

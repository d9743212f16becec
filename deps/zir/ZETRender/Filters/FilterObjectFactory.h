#pragma once

// Creates filters by name. Every registrable kind has one factory, entered
// at start-up into a map from type name (the class name) and a list of
// names in registration order; lookups are static:
//
//   auto filter = FilterObjectFactory::CreateFilterByName("InkwellFilter");
//   auto gray = FilterObjectFactory::CreateFilterByDisplayName("Gray");
//
// Unknown names give an empty pointer. MotionBlurFilter and LookupFilter
// have names but no factory; their owners construct them.

#include <memory>
#include <string>
#include <vector>

namespace zetrender {

class FilterObject;

class FilterObjectFactory {
 public:
  virtual void Create(std::shared_ptr<FilterObject>& filter) = 0;
  virtual ~FilterObjectFactory() = default;

  // Exact, case-sensitive registry key.
  static std::shared_ptr<FilterObject> CreateFilterByName(const std::string& typeName);
  // The kind whose filters report this display name (the index is built
  // once, on first use, from one temporary filter of every kind).
  static std::shared_ptr<FilterObject> CreateFilterByDisplayName(const std::string& displayName);
  static const std::vector<std::string>& GetFilterNames();

 protected:
  // Registers `this` under the key (a later factory of the same key
  // replaces the earlier one) and appends the key to the name list.
  explicit FilterObjectFactory(const std::string& typeName);
  FilterObjectFactory(const FilterObjectFactory&) = delete;
  FilterObjectFactory& operator=(const FilterObjectFactory&) = delete;
};

}  // namespace zetrender

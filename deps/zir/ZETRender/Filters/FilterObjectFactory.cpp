/*
 * Keeps two process-wide tables, a map from type name to factory and a list of names, which the
 * constructors of the static factory objects at the end fill during start-up. A lookup by type
 * name goes straight to that map. A lookup by display name uses a second index, built on the first
 * such call by asking a throwaway filter of each registered factory for its name. The tables hold
 * plain pointers and do not own the factories, and registration takes no lock, so it has to be
 * over before threads start looking names up.
 */
#include "Filters/FilterObjectFactory.h"

#include <map>
#include <mutex>

#include "Filters/BeautifyFilters.h"
#include "Filters/BlendFilters.h"
#include "Filters/ColorAdjustment/LutFilter.h"
#include "Filters/Composite/LottieFilter.h"
#include "Filters/EdgeFilters.h"
#include "Filters/GeometryFilters.h"
#include "Filters/LookFilters.h"
#include "Filters/WatermarkFilter.h"

namespace zetrender {

namespace {

using Registry = std::map<std::string, FilterObjectFactory*>;

// Built on first use, so they exist before the first factory registers.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

std::vector<std::string>& TheNames() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

// Repeating a key leaves one map entry but two list entries, so the name list can be longer than
// the map.
FilterObjectFactory::FilterObjectFactory(const std::string& typeName) {
  TheRegistry()[typeName] = this;
  TheNames().push_back(typeName);
}

std::shared_ptr<FilterObject> FilterObjectFactory::CreateFilterByName(const std::string& typeName) {
  const Registry& registry = TheRegistry();
  const auto it = registry.find(typeName);
  if (it == registry.end()) {
    return nullptr;
  }
  std::shared_ptr<FilterObject> filter;
  it->second->Create(filter);
  return filter;
}

std::shared_ptr<FilterObject> FilterObjectFactory::CreateFilterByDisplayName(const std::string& displayName) {
  static std::once_flag built;
  // Static, so the lambda below can fill it without capturing it. A factory registered after the
  // index is built is found by type name but not by display name.
  static Registry index;
  // an exception leaves the flag unset: the next call builds again
  std::call_once(built, [] {
    try {
      for (const auto& entry : TheRegistry()) {
        std::shared_ptr<FilterObject> probe;
        entry.second->Create(probe);
        // The map is walked in type name order, so if two kinds report the same display name, the
        // one whose type name sorts last is kept.
        index[probe->GetDisplayName()] = entry.second;
      }
    } catch (...) {
      // Drops the partly filled index so that the retry starts from an empty one.
      index.clear();
      throw;
    }
  });
  // The index is not written again once call_once has returned, so this read needs no lock.
  const auto it = index.find(displayName);
  if (it == index.end()) {
    return nullptr;
  }
  std::shared_ptr<FilterObject> filter;
  it->second->Create(filter);
  return filter;
}

const std::vector<std::string>& FilterObjectFactory::GetFilterNames() { return TheNames(); }

// One factory per registrable kind, named after its class; defined in
// registration order (static objects of one file start in that order).
#define KOR_FILTER_FACTORY(Class)                                                    \
  class Class##Factory : public FilterObjectFactory {                                \
   public:                                                                           \
    Class##Factory() : FilterObjectFactory(#Class) {}                                \
    void Create(std::shared_ptr<FilterObject>& filter) override { filter.reset(new Class()); } \
  };                                                                                 \
  static Class##Factory the##Class##Factory;

// The key is the class name as spelled here, not what GetTypeName returns: the Lomo look is found
// as "LomoFilter" although it reports "LomofiFilter". A class listed here must be constructible
// without arguments.
KOR_FILTER_FACTORY(OriginFilter)
KOR_FILTER_FACTORY(AlphaBlendFilter)
KOR_FILTER_FACTORY(AlphaMaskBlendFilter)
KOR_FILTER_FACTORY(WatermarkFilter)
KOR_FILTER_FACTORY(Transform3DFilter)
KOR_FILTER_FACTORY(RoundedRectangleFilter)
KOR_FILTER_FACTORY(LutFilter)  // sampled mode
KOR_FILTER_FACTORY(GrayScaleFilter)
KOR_FILTER_FACTORY(SharpenFilter)
KOR_FILTER_FACTORY(PetalroseFilter)
KOR_FILTER_FACTORY(SobelEdgeFilter)
KOR_FILTER_FACTORY(SketchFilter)
KOR_FILTER_FACTORY(AmaroFilter)
KOR_FILTER_FACTORY(BrannanFilter)
KOR_FILTER_FACTORY(EarlybirdFilter)
KOR_FILTER_FACTORY(F1977Filter)
KOR_FILTER_FACTORY(HefeFilter)
KOR_FILTER_FACTORY(HudsonFilter)
KOR_FILTER_FACTORY(InkwellFilter)
KOR_FILTER_FACTORY(LomoFilter)
KOR_FILTER_FACTORY(EmberglowFilter)
KOR_FILTER_FACTORY(NashvilleFilter)
KOR_FILTER_FACTORY(RiseFilter)
KOR_FILTER_FACTORY(SierraFilter)
KOR_FILTER_FACTORY(SutroFilter)
KOR_FILTER_FACTORY(ToasterFilter)
KOR_FILTER_FACTORY(ValenciaFilter)
KOR_FILTER_FACTORY(WaldenFilter)
KOR_FILTER_FACTORY(XproIIFilter)
KOR_FILTER_FACTORY(BeautifyLevel1Filter)
KOR_FILTER_FACTORY(BeautifyLevel2Filter)
KOR_FILTER_FACTORY(BeautifyLevel3Filter)
KOR_FILTER_FACTORY(BeautifyLevel4Filter)
KOR_FILTER_FACTORY(BeautifyLevel5Filter)
KOR_FILTER_FACTORY(LottieFilter)
#undef KOR_FILTER_FACTORY

}  // namespace zetrender

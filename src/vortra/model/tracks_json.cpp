#include "vortra/model/tracks_json.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace atelier {

namespace {

using nlohmann::json;

json ToJson(const VortraCore& core) {
  json sequences = json::array();
  for (const TracksObjectPtr& track : core.sequences) {
    if (!track) continue;
    json samples = json::array();
    for (const ObjectStatePtr& state : track->ss) {
      if (!state) continue;
      // Widened to double: the file keeps the single-precision values exactly.
      json o = json::array();
      for (float c : state->o) o.push_back(static_cast<double>(c));
      samples.push_back(json{{"o", std::move(o)}, {"t", state->t}});
    }
    sequences.push_back(json{{"et", track->et},
                             {"ss", std::move(samples)},
                             {"st", track->st},
                             {"ti", track->ti},
                             {"tn", track->tn},
                             {"tsc", track->tsc}});
  }
  return json{{"frame_height", core.frame_height},
              {"frame_width", core.frame_width},
              {"sequences", std::move(sequences)},
              {"version", core.version},
              {"video_duration", core.video_duration}};
}

// The elements of an array or the values of an object; nothing otherwise.
std::vector<const json*> ElementsOf(const json& value) {
  std::vector<const json*> out;
  if (value.is_array() || value.is_object()) {
    for (const json& element : value) out.push_back(&element);
  }
  return out;
}

const json& Member(const json& object, const char* key) {
  static const json kNull;
  if (!object.is_object()) return kNull;
  const auto found = object.find(key);
  return found == object.end() ? kNull : *found;
}

// An integer field: a missing key, a value that is no number or one out of
// the field's range fails (a plain conversion of a huge real is undefined).
template <typename T>
T Integer(const json& object, const char* key) {
  const json& value = Member(object, key);
  constexpr double lowest = static_cast<double>(std::numeric_limits<T>::lowest());
  constexpr double highest = static_cast<double>(std::numeric_limits<T>::max());
  if (value.is_number_unsigned()) {
    if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
      throw std::out_of_range(std::string("\"") + key + "\" out of range");
    }
    return static_cast<T>(value.get<uint64_t>());
  }
  if (value.is_number_integer()) {
    const int64_t v = value.get<int64_t>();
    if (v < static_cast<int64_t>(std::numeric_limits<T>::lowest()) ||
        v > static_cast<int64_t>(std::numeric_limits<T>::max())) {
      throw std::out_of_range(std::string("\"") + key + "\" out of range");
    }
    return static_cast<T>(v);
  }
  if (value.is_number_float()) {
    const double v = value.get<double>();
    // Below 2^63 exactly: the largest double under the int64 limit.
    if (!std::isfinite(v) || v < lowest || v >= highest) {
      throw std::out_of_range(std::string("\"") + key + "\" out of range");
    }
    return static_cast<T>(v);
  }
  return value.get<T>();  // throws the type error of a missing or non-number value
}

}  // namespace

std::string TracksToJsonText(const VortraCore& core) { return ToJson(core).dump(4) + "\n"; }

void AppendTracksFromJsonText(const std::string& text, TracksList* out) {
  const json document = json::parse(text);
  for (const json* element : ElementsOf(Member(document, "sequences"))) {
    auto track = std::make_shared<TracksObject>();
    track->ti = Integer<int32_t>(*element, "ti");
    track->tn = Member(*element, "tn").get<std::string>();
    track->tsc = Integer<int32_t>(*element, "tsc");
    track->st = Integer<int64_t>(*element, "st");
    track->et = Integer<int64_t>(*element, "et");
    for (const json* sample : ElementsOf(Member(*element, "ss"))) {
      auto state = std::make_shared<ObjectState>();
      state->t = Integer<int64_t>(*sample, "t");
      const std::vector<const json*> o = ElementsOf(Member(*sample, "o"));
      if (o.size() <= 3) continue;  // not a quaternion: the sample is dropped
      for (size_t k = 0; k < 4; ++k) state->o[k] = static_cast<float>(o[k]->get<double>());
      track->ss.push_back(std::move(state));
    }
    out->push_back(std::move(track));
  }
}

}  // namespace atelier

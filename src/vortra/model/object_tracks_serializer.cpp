#include "vortra/model/object_tracks_serializer.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include "llog/llog.h"
#include "utilities/path_resolver.h"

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

// Reads like a typed conversion: a missing key is null and fails.
template <typename T>
T Required(const json& object, const char* key) {
  return Member(object, key).get<T>();
}

bool ReadFile(const QString& path, std::string* text) {
  std::ifstream in(path.toLocal8Bit().constData(), std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return static_cast<bool>(in) || in.eof();
}

}  // namespace

std::string ObjectTracksSerializer::toJsonText(const VortraCore& core) { return ToJson(core).dump(4) + "\n"; }

void ObjectTracksSerializer::appendSequences(const std::string& text, TracksList* out) {
  const json document = json::parse(text);
  for (const json* element : ElementsOf(Member(document, "sequences"))) {
    auto track = std::make_shared<TracksObject>();
    track->ti = Required<int32_t>(*element, "ti");
    track->tn = Required<std::string>(*element, "tn");
    track->tsc = Required<int32_t>(*element, "tsc");
    track->st = Required<int64_t>(*element, "st");
    track->et = Required<int64_t>(*element, "et");
    for (const json* sample : ElementsOf(Member(*element, "ss"))) {
      auto state = std::make_shared<ObjectState>();
      state->t = Required<int64_t>(*sample, "t");
      const std::vector<const json*> o = ElementsOf(Member(*sample, "o"));
      if (o.size() <= 3) continue;  // not a quaternion: the sample is dropped
      for (size_t k = 0; k < 4; ++k) state->o[k] = o[k]->get<float>();
      track->ss.push_back(std::move(state));
    }
    out->push_back(std::move(track));
  }
}

bool ObjectTracksSerializer::saveTracksModel(const QString& footage_path, const VortraCorePtr& multi_target,
                                             const VortraCorePtr& hero, const VortraCorePtr& lead,
                                             const VortraCorePtr& saliency) {
  if (footage_path.isEmpty()) {
    LOG(ERROR) << "Failed to save tracks model because of empty saving path or empty model.";
    return false;
  }
  const QStringList paths = util::PathResolver::GetTrackSidecarFiles(footage_path);
  const VortraCorePtr results[4] = {multi_target, hero, lead, saliency};
  std::vector<std::pair<QString, VortraCorePtr>> pairs;
  for (int kind = 0; kind < 4 && kind < paths.size(); ++kind) {
    if (results[kind]) pairs.emplace_back(paths[kind], results[kind]);
  }
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [path, core] : pairs) {
    std::string text;
    try {
      text = toJsonText(*core);
    } catch (const std::exception& e) {
      LOG(ERROR) << "failed to convert to json format: " << e.what();
      return false;
    }
    // Beside the file first: a failed write leaves the earlier file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
      LOG(ERROR) << "failed to save tracks file " << path.toLocal8Bit().constData() << ": "
                 << file.errorString().toLocal8Bit().constData();
      return false;
    }
    const qint64 written = file.write(text.data(), static_cast<qint64>(text.size()));
    if (written != static_cast<qint64>(text.size()) || !file.commit()) {
      LOG(ERROR) << "failed to save tracks file " << path.toLocal8Bit().constData() << ": "
                 << file.errorString().toLocal8Bit().constData();
      file.cancelWriting();
      return false;
    }
  }
  return true;
}

TracksList ObjectTracksSerializer::loadTracksModel(const QString& footage_path, bool* parsed) {
  if (parsed) *parsed = false;
  if (footage_path.isEmpty()) {
    LOG(ERROR) << "Failed to load tracks model because of empty saving path.";
    return {};
  }
  TracksList tracks;
  for (const QString& path : util::PathResolver::GetTrackSidecarFiles(footage_path)) {
    if (!QFile::exists(path)) continue;
    try {
      std::string text;
      if (!ReadFile(path, &text)) throw std::runtime_error("cannot read " + std::string(path.toLocal8Bit().constData()));
      appendSequences(text, &tracks);
      if (parsed) *parsed = true;
    } catch (const std::exception& e) {
      LOG(ERROR) << "parse object tracks model failed: " << e.what();
    }
  }
  return sortTracksByDuration(std::move(tracks));
}

TracksList ObjectTracksSerializer::sortTracksByDuration(TracksList tracks) {
  // Reversed first, so that a stable sort puts the later of equal ones first.
  std::reverse(tracks.begin(), tracks.end());
  std::stable_sort(tracks.begin(), tracks.end(), [](const TracksObjectPtr& a, const TracksObjectPtr& b) {
    return a->duration() > b->duration();
  });
  return tracks;
}

}  // namespace atelier

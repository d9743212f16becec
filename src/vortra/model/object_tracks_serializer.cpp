/*
 * Moves track results between memory and the sidecar files of a footage, leaving the JSON itself
 * to the tracks_json functions. Saving matches results to paths by position, sorts the pairs by
 * path and writes them one at a time up to the first failure. Loading walks the same paths in
 * their listed order, gathers everything into one list, catches faults per file and sorts at the
 * end. No state is kept between calls.
 */
#include "vortra/model/object_tracks_serializer.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <QFile>
#include <QSaveFile>

#include "llog/llog.h"
#include "utilities/path_resolver.h"
#include "vortra/model/tracks_json.h"

namespace atelier {

namespace {

// An empty file counts as read and gives empty text; the JSON parser then rejects it, so the
// loader logs it like any broken file.
bool ReadFile(const QString& path, std::string* text) {
  std::ifstream in(path.toLocal8Bit().constData(), std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return static_cast<bool>(in) || in.eof();
}

}  // namespace

std::string ObjectTracksSerializer::toJsonText(const VortraCore& core) { return TracksToJsonText(core); }

void ObjectTracksSerializer::appendSequences(const std::string& text, TracksList* out) {
  AppendTracksFromJsonText(text, out);
}

bool ObjectTracksSerializer::saveTracksModel(const QString& footage_path, const VortraCorePtr& multi_target,
                                             const VortraCorePtr& hero, const VortraCorePtr& lead,
                                             const VortraCorePtr& saliency) {
  if (footage_path.isEmpty()) {
    LOG(ERROR) << "Failed to save tracks model because of empty saving path or empty model.";
    return false;
  }
  const QStringList paths = util::PathResolver::GetTrackSidecarFiles(footage_path);
  // The order must match that of GetTrackSidecarFiles, as index alone ties a result to its file.
  const VortraCorePtr results[4] = {multi_target, hero, lead, saliency};
  std::vector<std::pair<QString, VortraCorePtr>> pairs;
  for (int kind = 0; kind < 4 && kind < paths.size(); ++kind) {
    if (results[kind]) pairs.emplace_back(paths[kind], results[kind]);
  }
  // Path order decides which files are already replaced when a later one fails: hero, lead, multi,
  // saliency.
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [path, core] : pairs) {
    std::string text;
    try {
      // The text is complete before the file is opened, so a conversion that throws touches
      // nothing on disk.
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
    // A short write skips commit(), the step that replaces the earlier file.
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
  // Cleared first, so that the early return below also reports false.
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
      // Reached only if the whole text was taken; a fault halfway keeps its earlier sequences in
      // the list but does not set this.
      if (parsed) *parsed = true;
    } catch (const std::exception& e) {
      LOG(ERROR) << "parse object tracks model failed: " << e.what();
    }
  }
  return sortTracksByDuration(std::move(tracks));
}

// Entries must not be null, since the comparison dereferences both sides.
TracksList ObjectTracksSerializer::sortTracksByDuration(TracksList tracks) {
  // Reversed first, so that a stable sort puts the later of equal ones first.
  std::reverse(tracks.begin(), tracks.end());
  std::stable_sort(tracks.begin(), tracks.end(), [](const TracksObjectPtr& a, const TracksObjectPtr& b) {
    return a->duration() > b->duration();
  });
  return tracks;
}

}  // namespace atelier

// Tracks between video frames: verification of the tracked shifts, the
// choice of segments to search again and the re-search itself, and the
// crossing check of lens type 33.

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/DynamicStitcher/DynamicSticher.h"
#include "ZidaDuzuvuvaViv/DynamicStitcher/private/ShiftMath.h"

namespace kor {
namespace {

using Candidate = DynamicSticher::Candidate;

// Strict limit for a tracked shift to count as verified in a frame.
constexpr float kVerifyThreshold = 0.8f;


// The candidate's quality is not carried over; a track is judged by its score alone.
DynamicSticher::TrackRecord toTrack(const Candidate& c) {
  return {c.score, c.dx, c.dy, c.x, c.y, c.width, c.height};
}

// Walks runs of flagged segments; `act` gets each run that holds at least
// `minLength` segments and is followed by an unflagged segment (runs that
// reach the last segment are left alone).
template <typename Act>
void forRunsEndingBeforeLast(const std::vector<bool>& flags, Act act) {
  const int n = int(flags.size());
  for (int s = 0; s < n;) {
    if (!flags[s]) {
      ++s;
      continue;
    }
    int e = s;
    while (e + 1 < n && flags[e + 1]) ++e;
    // For flags 0 1 1 0 1 1 only the run 1 to 2 is handed on, since 4 to 5 reaches the end. Length
    // limits are applied inside the callbacks.
    if (e < n - 1) act(s, e);
    s = e + 1;
  }
}

}  // namespace

// Keeps the newest historyLength entries. The segment must already have a history for this track
// index.
void DynamicSticher::pushHistory(const HistoryEntry& entry, int segment, int track) {
  std::deque<HistoryEntry>& h = trackHistory[segment][track];
  if (int(h.size()) >= historyLength) h.pop_front();
  h.push_back(entry);
}

// Turns the selection into fresh tracks, each with a history of its own at the same index. Stable
// segments keep their tracks and histories. A first entry has status 2, newly linked, as opposed
// to 1 for verified, 0 for failed verification and 3 for a re-search without a link.
void DynamicSticher::startTracks() {
  resetInvalid();
  for (int i = 0; i < segmentCount; ++i) {
    if (stable[i] || invalid[i]) continue;
    tracks[i].clear();
    trackHistory[i].assign(selected[i].size(), {});
    if (selected[i].empty()) {
      invalid[i] = true;
      continue;
    }
    for (size_t k = 0; k < selected[i].size(); ++k) {
      tracks[i].push_back(toTrack(selected[i][k]));
      trackHistory[i][k].push_back({2, selected[i][k].score});
    }
  }
  // Later grouping of tracks reads the shifts, so they must follow the new tracks.
  updateSegmentShifts(0);
}

// A segment is stable when each of its tracks has a full history, enough verified entries and a
// score that hardly moves. With historyLength 10, nine entries must have status 1.
void DynamicSticher::findStableSegments() {
  const int k = int(historyLength * 0.9);
  stable.assign(segmentCount, false);
  for (int s = 0; s < segmentCount; ++s) {
    if (trackHistory[s].empty()) continue;
    bool ok = true;
    for (const std::deque<HistoryEntry>& h : trackHistory[s]) {
      if (int(h.size()) < historyLength) {
        ok = false;
        break;
      }
      int verified = 0;
      float change = 0;
      for (size_t l = 0; l < h.size(); ++l) {
        if (h[l].status == 1) ++verified;
        if (l >= 2) change += std::fabs(h[l].score - h[l - 1].score);
      }
      // The summed change is divided by the history length: a total of 0.4 over 10 entries gives
      // 0.04 and rejects the segment.
      if (verified < k || change / h.size() > 0.03f) {
        ok = false;
        break;
      }
    }
    stable[s] = ok;
  }
  // Short stable runs do not count, unless they reach the last segment.
  std::vector<bool> flags = stable;
  // The walk reads a copy, because the callback clears entries of stable on the way.
  forRunsEndingBeforeLast(flags, [&](int first, int last) {
    if (last - first + 1 < 4)
      for (int s = first; s <= last; ++s) stable[s] = false;
  });
}

// Gives up tracks whose re-searches keep failing, but only where at least three neighbouring
// segments fail together and the run ends before the last segment. Clearing the history lets
// relinkResearched start the segment anew.
void DynamicSticher::dropFailingTracks() {
  std::vector<bool> marks(segmentCount, false);
  for (int s = 0; s < segmentCount; ++s) {
    for (const std::deque<HistoryEntry>& h : trackHistory[s]) {
      int failedSearches = 0;
      // Walks back from the newest entry until a verified or newly linked one. A tail of 1 3 0 3 0
      // 3 holds three failed searches and marks the segment; a 2 among them would restart the
      // count.
      for (auto it = h.rbegin(); it != h.rend() && (it->status == 3 || it->status == 0); ++it)
        if (it->status == 3) ++failedSearches;
      if (failedSearches >= 3) {
        marks[s] = true;
        break;
      }
    }
  }
  forRunsEndingBeforeLast(marks, [&](int first, int last) {
    if (last - first + 1 < 3) return;
    for (int s = first; s <= last; ++s) {
      tracks[s].clear();
      trackHistory[s].clear();
      invalid[s] = true;
    }
  });
}

// Marks the segments to search again. One failed verification is enough for an ordinary segment,
// while a stable one needs three in a row, so that a brief disturbance does not disturb it.
void DynamicSticher::selectResearchSegments() {
  std::vector<bool> marks(segmentCount, false);
  for (int s = 0; s < segmentCount; ++s) {
    const size_t c = stable[s] ? 3 : 1;
    for (const std::deque<HistoryEntry>& h : trackHistory[s]) {
      // Also keeps h.end() - c inside the deque.
      if (h.size() < c) continue;
      if (std::all_of(h.end() - c, h.end(), [](const HistoryEntry& e) { return e.status == 0; })) {
        marks[s] = true;
        break;
      }
    }
  }
  // On every researchPeriod-th frame the segments that are not stable are searched, including
  // those without a track, which gives dropped segments a new chance.
  if (researchPeriod > 0 && frameCount % researchPeriod == 0)
    for (int s = 0; s < segmentCount; ++s)
      if (!stable[s]) marks[s] = true;
  // Comes last so that an exclusion overrides both reasons for marking. Indices outside the belt
  // are ignored.
  for (int k : excludedSegments)
    if (k >= 0 && k < segmentCount) marks[k] = false;
  planResearch(marks);
}

// Joins marked neighbours into research runs and gives each run anchors: the mean shifts of track
// runs that overlap or touch it, with the segment to start from. researchAnchors and researchRuns
// share their index.
void DynamicSticher::planResearch(const std::vector<bool>& marks) {
  updateSegmentShifts(0);
  findTrackRuns(windowWidth * 0.5f);
  researchRuns.clear();
  for (int s = 0; s < segmentCount;) {
    if (!marks[s]) {
      ++s;
      continue;
    }
    int e = s;
    while (e + 1 < segmentCount && marks[e + 1]) ++e;
    researchRuns.push_back({s, e});
    s = e + 1;
  }
  researchAnchors.assign(researchRuns.size(), {});
  for (size_t ri = 0; ri < researchRuns.size(); ++ri) {
    const int f = researchRuns[ri].first, g = researchRuns[ri].last;
    for (const Run& T : runs) {
      const int h = T.first, l = T.last;
      int at = -1;
      if (h <= g && l >= f) {
        // For research run 10 to 14, a track run 5 to 11 anchors at 10, 5 to 20 at 12, 12 to 20 at
        // 14 and 11 to 13 at 12. Runs that only touch anchor at the nearer end: 3 to 9 at 10, 15
        // to 20 at 14.
        if (h < f && l < g)
          at = f;
        else if (h <= f)
          at = (f + g) / 2;
        else if (h > f && l > g)
          at = g;
        else if (h > f && l < g)
          at = (h + l) / 2;
        else
          at = (f + g) / 2;  // starts inside, ends with it
      } else if (h == g + 1) {
        at = g;
      } else if (l == f - 1) {
        at = f;
      }
      // Track runs that neither overlap nor touch leave -1. An accepted anchor thus lies inside
      // the research run.
      if (at >= 0) researchAnchors[ri].push_back({T.dx, T.dy, at});
    }
  }
}

// Rebuilds selections from the tracks. Tracks hold no quality, so restored candidates get a fixed
// 2.
void DynamicSticher::restoreTrackedCandidates(const std::vector<bool>& marks) {
  selected.assign(segmentCount, {});
  for (int s = 0; s < segmentCount; ++s) {
    if (!marks[s]) continue;
    for (const TrackRecord& t : tracks[s])
      selected[s].push_back({t.x, t.y, t.width, t.height, t.dx, t.dy, t.score, 2.0f});
  }
}

void DynamicSticher::verifyWindow(const cv::Rect& source, const cv::Rect& target, float threshold, int& passed,
                                  float& score) {
  const cv::Rect belt(0, 0, beltWidth, beltHeight);
  // A target shifted wholly off the belt has nothing to compare.
  if (target.empty() || source.size() != target.size() || (source & belt) != source || (target & belt) != target) {
    passed = 0;
    score = 0.f;
    return;
  }
  cv::Mat result;
  // Source and target have equal size, so the result is the single score at (0, 0).
  matcher->run(beltB(target), beltA(source), result, cv::TM_CCOEFF_NORMED);
  score = result.at<float>(0, 0);
  passed = score > threshold ? 1 : 0;
}

// Checks each track at its current shift only, without searching around it. Failing tracks are
// dropped first so that they are not checked, and the re-search choice comes last because it reads
// the entries pushed here.
void DynamicSticher::verifyTracks() {
  dropFailingTracks();
  const cv::Rect belt(0, 0, beltWidth, beltHeight);
  for (int i = 0; i < segmentCount; ++i) {
    for (size_t k = 0; k < tracks[i].size(); ++k) {
      TrackRecord& t = tracks[i][k];
      // The belt is sampled at whole pixels; the track keeps its fractional shift.
      const int rx = stitch::roundEven(t.dx), ry = stitch::roundEven(t.dy);
      cv::Rect target = cv::Rect(t.x + rx, t.y + ry, t.width, t.height) & belt;
      if (target.width <= 0 || target.height <= 0) target = cv::Rect();
      cv::Rect source(t.x, t.y, t.width, t.height);
      // The source is cut by the same amount as the target. On a 640 wide belt, a 30 wide area at
      // 600 shifted by 20 has the target 620 to 639, so the source becomes 600 to 619.
      if (target.width < t.width || target.height < t.height)
        source = cv::Rect(target.x - rx, target.y - ry, target.width, target.height);
      int passed = 0;
      float score = 0;
      verifyWindow(source, target, kVerifyThreshold, passed, score);
      // The cut area is stored, so a track's area can shrink from frame to frame but not grow
      // until it is linked again.
      t.x = source.x;
      t.y = source.y;
      t.width = source.width;
      t.height = source.height;
      t.score = score;
      if (k < trackHistory[i].size()) pushHistory({passed, score}, i, int(k));
    }
  }
  selectResearchSegments();
}

void DynamicSticher::researchSegments() {
  if (!researchRuns.empty()) {
    matcher->setNeedPrepare(1);
    std::vector<cv::Mat> results;
    makeScoreMatrices(results);
    for (const ResearchRun& r : researchRuns)
      for (int k = r.first; k <= r.last; ++k) {
        matchSegmentWindows(k, results);
        collectCandidates(k, results);
        stitch::restoreFullSize(results);
      }
    matcher->release();
  }
  // Segments outside the research runs take part with their tracked shifts, since relinkResearched
  // groups the whole belt when it looks for short runs.
  restoreTrackedCandidates(std::vector<bool>(segmentCount, true));
  for (const ResearchRun& r : researchRuns)
    for (int k = r.first; k <= r.last; ++k) {
      selected[k].clear();
      // Without candidates the selection stays empty, and relinkResearched can link the segment
      // only by chaining.
      if (candidates[k].empty()) continue;
      std::sort(candidates[k].begin(), candidates[k].end(), stitch::byQuality<Candidate>);
      selected[k].push_back(candidates[k][0]);
    }
  relinkResearched();
}

// Ranks the segment's candidates by closeness to the anchor shift and by their own quality. If
// none is accepted, out stays untouched; callers pass a fresh Candidate and test its width.
void DynamicSticher::pickByAnchor(int s, cv::Point2f anchor, Candidate& out) {
  const float alen = stitch::length(anchor.x, anchor.y);
  const float D = 2.f * windowWidth;
  // The direction of a shift near zero says little, so below 1.5 pixels only the length counts,
  // and candidates of clearly different length are refused.
  const bool slow = alen < 1.5f;
  const float lengthWeight = slow ? 1.f : 0.5f, directionWeight = slow ? 0.f : 0.5f;
  std::vector<Candidate> accepted;
  for (const Candidate& c : candidates[s]) {
    const float clen = stitch::length(c.dx, c.dy);
    const float direction = stitch::cosine(anchor.x, anchor.y, c.dx, c.dy, 0.87f);
    // With windowWidth 64, D is 128: lengths 20 and 52 give 1 - 32 / 128 = 0.75.
    const float similarity = 1.f - std::fabs(alen - clen) / D;
    if (slow && similarity < 0.85f) continue;
    // The blended quality goes into a copy, so the stored candidate can be rated against another
    // anchor.
    Candidate copy = c;
    copy.quality = 0.3f * (lengthWeight * similarity + directionWeight * direction) + 0.7f * c.quality;
    accepted.push_back(copy);
  }
  if (accepted.empty()) return;
  std::sort(accepted.begin(), accepted.end(), stitch::byQuality<Candidate>);
  out = accepted[0];
}

// Clears the segments only; runs and segmentShift keep their old values until the caller
// recomputes them.
void DynamicSticher::dropTrackRun(const Run& run) {
  for (int s = run.first; s <= run.last; ++s) {
    tracks[s].clear();
    trackHistory[s].clear();
    invalid[s] = true;
  }
}

// Decides which researched segments get a new track. Status is -1 for segments not searched, 3 for
// searched without a link and 2 for linked. Longer runs are linked by chains, shorter ones by
// their anchors, then the outcome goes into tracks and histories.
void DynamicSticher::relinkResearched() {
  const int N = segmentCount;
  std::vector<int> status(N, -1);
  for (const ResearchRun& r : researchRuns)
    for (int k = r.first; k <= r.last; ++k) status[k] = 3;

  std::vector<SegmentSlot> slots(N);
  std::vector<Chain> kept;
  auto chainFrom = [&](int seg, const Candidate& c, int first, int last) {
    // Each chain starts from empty slots, so that one seed's growth does not affect the next.
    std::fill(slots.begin(), slots.end(), SegmentSlot());
    slots[seg] = {c, true};
    Chain chain = {{seg, c}};
    growChain(seg, first, last, slots, chain);
    if (chain.size() >= 3) kept.push_back(std::move(chain));
  };
  for (size_t ri = 0; ri < researchRuns.size(); ++ri) {
    const ResearchRun& r = researchRuns[ri];
    // A chain needs three segments and is bounded by its research run, so shorter runs are left to
    // the anchor pass below.
    if (r.last - r.first + 1 < 3) continue;
    for (int i = r.first; i <= r.last; ++i)
      if (!selected[i].empty()) chainFrom(i, selected[i][0], r.first, r.last);
    for (const Anchor& a : researchAnchors[ri]) {
      Candidate found;
      pickByAnchor(a.segment, cv::Point2f(a.dx, a.dy), found);
      if (found.width > 0) chainFrom(a.segment, found, r.first, r.last);
    }
  }
  std::vector<std::vector<Candidate>> lists(N);
  // A segment can lie in several kept chains. Each node takes its chain's score as quality, so the
  // sort below picks the candidate from the best chain.
  for (Chain& c : kept) {
    const float score = chainScore(c);
    for (ChainNode& n : c) {
      n.candidate.quality = score;
      lists[n.segment].push_back(n.candidate);
    }
  }
  for (int s = 0; s < N; ++s) {
    if (lists[s].empty()) continue;
    std::sort(lists[s].begin(), lists[s].end(), stitch::byQuality<Candidate>);
    status[s] = 2;
    selected[s].assign(1, lists[s][0]);
  }
  for (size_t ri = 0; ri < researchRuns.size(); ++ri) {
    const ResearchRun& r = researchRuns[ri];
    if (r.last - r.first + 1 >= 3) continue;
    for (int k = r.first; k <= r.last; ++k) {
      std::vector<Candidate> found;
      for (const Anchor& a : researchAnchors[ri]) {
        Candidate c;
        pickByAnchor(k, cv::Point2f(a.dx, a.dy), c);
        if (c.width > 0) found.push_back(c);
      }
      if (found.empty()) continue;
      std::sort(found.begin(), found.end(), stitch::byQuality<Candidate>);
      status[k] = 2;
      selected[k].assign(1, found[0]);
    }
  }

  updateSegmentShifts(1);
  // Tracked neighbours are grouped along with the new picks, so a small patch that fits its
  // surroundings counts with the longer run.
  findSelectedRuns(float(windowWidth / 2));
  for (const Run& r : runs) {
    if (r.last - r.first + 1 >= minRunLength) continue;
    for (int s = r.first; s <= r.last; ++s)
      if (status[s] != -1) {
        selected[s].clear();
        status[s] = 3;
      }
  }

  for (int i = 0; i < N; ++i) {
    const int s = status[i];
    if (s == -1) continue;
    // An empty history means the segment has no track. A failed search leaves it so, while a link
    // gives it a new history and makes it valid again.
    if (trackHistory[i].empty()) {
      if (s == 3) continue;
      trackHistory[i].assign(selected[i].size(), {});
      invalid[i] = false;
    }
    // With status 3 the old track stays, and the entry pushed below counts towards
    // dropFailingTracks.
    if (s == 2) tracks[i].assign(1, toTrack(selected[i][0]));
    if (trackHistory[i].empty()) continue;
    pushHistory({s, tracks[i].empty() ? 0.f : tracks[i][0].score}, i, 0);
  }

  // The tracks have just changed, so shifts and runs are computed again before short runs are
  // dropped.
  updateSegmentShifts(0);
  findTrackRuns(2.f * windowWidth);
  for (const Run r : runs)
    if (r.last - r.first + 1 < minRunLength) dropTrackRun(r);
  // Unless slow runs are wanted, those with a mean shift under 3 pixels are dropped: (2, 2) has
  // length 2.83 and goes, (3, 0) stays.
  if (!keepSlowRuns) {
    updateSegmentShifts(0);
    findTrackRuns(float(windowWidth / 2));
    for (const Run r : runs)
      if (stitch::length(r.dx, r.dy) < 3.0f) dropTrackRun(r);
  }
}

// Sets state to 1 at the first row from 700 to 899 where either column's flow passes its limit,
// otherwise 0. A column of -1 turns the check off, and maps of 700 rows or fewer leave the state
// at 0.
void DynamicSticher::checkCrossing() {
  state = 0;
  if (checkColumnA == -1 || checkColumnB == -1) return;
  // Only rows and columns that the maps have.
  const bool haveB = checkColumnB >= 0 && checkColumnB < flowA.cols;
  const bool haveA = checkColumnA >= 0 && checkColumnA < flowB.cols;
  const int end = std::min(900, std::min(flowA.rows, flowB.rows));
  for (int y = 700; y < end; ++y) {
    // For a positive scale this asks whether column plus scaled flow falls below 18, or exceeds 42
    // in the second test. With column 30 and scale 2 the flow limits are -6 and 6.
    if ((haveB && flowA(y, checkColumnB)[0] < (18 - checkColumnB) / checkScale) ||
        (haveA && flowB(y, checkColumnA)[0] > (42 - checkColumnA) / checkScale)) {
      state = 1;
      return;
    }
  }
}

}  // namespace kor

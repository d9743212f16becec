// Seam chains: candidates chained along the seam so that the chosen shifts
// change smoothly from one segment to the next.

#include <algorithm>
#include <deque>
#include <iostream>
#include <utility>

#include "ZidaDuzuvuvaViv/DynamicStitcher/DynamicSticher.h"
#include "ZidaDuzuvuvaViv/DynamicStitcher/private/ShiftMath.h"

namespace kor {
namespace {

constexpr int kSeedsPerRun = 10;

using Candidate = DynamicSticher::Candidate;


// First entry of greatest quality, starting from the bound 0 (a list whose
// qualities are all at most 0 gives its first entry).
template <typename T, typename Quality>
const T& strictBest(const std::vector<T>& items, Quality quality) {
  // items must not be empty, which both callers check first. On equal quality the earlier entry
  // stays.
  size_t best = 0;
  float bound = 0.f;
  for (size_t i = 0; i < items.size(); ++i)
    if (quality(items[i]) > bound) {
      bound = quality(items[i]);
      best = i;
    }
  return items[best];
}

}  // namespace

// Half the share of segments covered plus half the mean quality: 30 nodes of 60 segments with mean
// 0.8 score 0.25 + 0.4 = 0.65.
float DynamicSticher::chainScore(const Chain& chain) const {
  if (chain.empty()) return 0.f;
  float sum = 0;
  for (const ChainNode& n : chain) sum += n.candidate.quality;
  const float n = float(chain.size());
  return 0.5f * n / segmentCount + 0.5f * sum / n;
}

// Looks for a candidate of segment b that continues the one in slot a. Success fills slot b and
// appends a node; with nothing accepted the slot stays untaken, which is how growChain knows to
// stop.
void DynamicSticher::extendChain(int a, int b, std::vector<SegmentSlot>& slots, Chain& chain) {
  const Candidate& prev = slots[a].candidate;
  const float px = prev.dx, py = prev.dy;
  const float plen = stitch::length(px, py);
  // Stays set once a short shift has been met, so later long candidates in this list get direction
  // 0 and must pass the stricter nearness. The order of candidates[b] therefore matters.
  bool lowMotion = false;
  std::vector<Candidate> accepted;
  for (const Candidate& c : candidates[b]) {
    const float clen = stitch::length(c.dx, c.dy);
    float direction;
    if (plen < 2.5f || clen < 2.5f) {
      lowMotion = true;
      direction = 0.87f;
    } else if (lowMotion) {
      direction = 0.f;
    } else {
      direction = stitch::cosine(px, py, c.dx, c.dy, 0.87f);
    }
    // With windowWidth 8, shifts 4 apart give 1 - 4 / 16 = 0.75: enough for the usual 0.5, but not
    // for the 0.8 asked under low motion, which allows a distance of 3.2.
    const float nearness = 1.f - stitch::length(c.dx - px, c.dy - py) / (2.f * windowWidth);
    if ((direction >= 0.87f || lowMotion) && nearness >= 0.5f && (nearness >= 0.8f || !lowMotion)) {
      Candidate copy = c;
      // Set in a copy, so candidates[b] keeps its own quality for the chains of other seeds.
      copy.quality = 0.3f * (0.5f * nearness + 0.5f * direction) + 0.7f * c.quality;
      accepted.push_back(copy);
    }
  }
  if (accepted.empty()) return;
  std::sort(accepted.begin(), accepted.end(), stitch::byQuality<Candidate>);
  slots[b].candidate = accepted[0];
  slots[b].taken = true;
  chain.push_back({b, accepted[0]});
}

// Grows a chain from the seed in slot `seed` forward to `last` and backward
// to `first`, stopping where no candidate continues it.
void DynamicSticher::growChain(int seed, int first, int last, std::vector<SegmentSlot>& slots, Chain& chain) {
  for (int i = seed + 1; i <= last; ++i) {
    if (!slots[i - 1].taken || candidates[i].empty()) break;
    extendChain(i - 1, i, slots, chain);
  }
  // Starts again from the seed's slot, so the chain holds the seed, then rising, then falling
  // segment numbers, and is not sorted.
  for (int i = seed - 1; i >= first; --i) {
    if (!slots[i + 1].taken || candidates[i].empty()) break;
    extendChain(i + 1, i, slots, chain);
  }
}

// For each run, grows chains from its best-ranked segments and settles on one chain, then leaves
// at most one candidate per segment in selected. processOverlapRegion has the last word where the
// chains of two runs disagree.
void DynamicSticher::chainCandidates() {
  const int N = segmentCount;
  std::vector<std::vector<Chain>> chains(runs.size());
  std::vector<int> chosen(runs.size(), 0);
  std::vector<std::vector<Candidate>> finals(N);
  std::vector<SegmentSlot> slots(N);

  for (size_t ri = 0; ri < runs.size(); ++ri) {
    const Run& r = runs[ri];
    const float mlen = stitch::length(r.dx, r.dy);
    std::vector<std::pair<float, int>> order;
    for (int s = r.first; s <= r.last; ++s) {
      float sum = 0;
      for (const Candidate& c : selected[s]) {
        const float clen = stitch::length(c.dx, c.dy);
        const float cosv = mlen > 0 && clen > 0 ? (r.dx * c.dx + r.dy * c.dy) / (mlen * clen) : 0.87f;
        // Score 0.9, cosine 1 against the run's shift and width 8 of 60 give 0.315 + 0.35 + 0.04 =
        // 0.705.
        sum += 0.35f * c.score + 0.35f * cosv + 0.3f * c.width / beltWidth;
      }
      order.emplace_back(selected[s].empty() ? 0.f : sum / selected[s].size(), s);
    }
    std::sort(order.begin(), order.end(), [](const std::pair<float, int>& a, const std::pair<float, int>& b) {
      return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    if (order.size() > size_t(kSeedsPerRun)) order.resize(kSeedsPerRun);

    for (const auto& seed : order) {
      const int d = seed.second;
      std::fill(slots.begin(), slots.end(), SegmentSlot());
      slots[d] = {selected[d][0], true};
      Chain chain = {{d, selected[d][0]}};
      // Grows over the whole belt and not just the run, so a chain can be longer than its run and
      // overlap another run's chain.
      growChain(d, 0, N - 1, slots, chain);
      chains[ri].push_back(std::move(chain));
    }

    std::vector<Chain>& cs = chains[ri];
    if (cs.empty()) continue;
    size_t longest = 0;
    for (size_t k = 1; k < cs.size(); ++k)
      if (cs[k].size() > cs[longest].size()) longest = k;
    // A chain with at least as many nodes as the run has segments is taken whole. Of equally long
    // ones the better-ranked seed's wins, as it was grown first.
    if (int(cs[longest].size()) >= r.last - r.first + 1) {
      const float score = chainScore(cs[longest]);
      for (ChainNode& n : cs[longest]) {
        n.candidate.quality = score;
        finals[n.segment].push_back(n.candidate);
      }
      chosen[ri] = int(longest);
      continue;
    }
    // Nodes take their chain's score, so the pick per segment below goes to the best-scoring chain
    // that reaches it.
    for (Chain& c : cs) {
      const float score = chainScore(c);
      for (ChainNode& n : c) n.candidate.quality = score;
    }
    // Per segment, the node of greatest quality among the run's chains.
    std::vector<std::vector<const ChainNode*>> bySegment(N);
    for (const Chain& c : cs)
      for (const ChainNode& n : c) bySegment[n.segment].push_back(&n);
    Chain merged;
    for (int s = 0; s < N; ++s) {
      if (bySegment[s].empty()) continue;
      merged.push_back(*strictBest(bySegment[s], [](const ChainNode* n) { return n->candidate.quality; }));
    }
    for (const ChainNode& n : merged) finals[n.segment].push_back(n.candidate);
    // Comes after the merge because bySegment points into cs; merged holds copies, in rising
    // segment order.
    cs[0] = std::move(merged);
    chosen[ri] = 0;
  }

  // Emptied after the run loop, which still reads it for the seeds. Segments that no chain reached
  // stay without a candidate.
  selected.assign(N, {});
  for (int s = 0; s < N; ++s) {
    if (finals[s].empty()) continue;
    std::sort(finals[s].begin(), finals[s].end(), stitch::byQuality<Candidate>);
    selected[s].push_back(finals[s][0]);
  }

  const int64 start = cv::getTickCount();
  processOverlapRegion(chains, chosen, selected);
  std::cout << "processOverlapRegion use: " << double(cv::getTickCount() - start) / cv::getTickFrequency()
            << std::endl;
}

void DynamicSticher::processOverlapRegion(const std::vector<std::vector<Chain>>& chains,
                                          const std::vector<int>& chosen,
                                          std::vector<std::vector<Candidate>>& selectedLists) {
  const int N = segmentCount;
  const size_t R = chains.size();
  if (R < 2) return;

  auto chosenChain = [&](size_t r) -> const Chain* {
    if (chosen[r] < 0 || chosen[r] >= int(chains[r].size())) return nullptr;
    return &chains[r][chosen[r]];
  };
  std::vector<cv::Point> spans(R);
  for (size_t r = 0; r < R; ++r) {
    // A missing or empty chain keeps (N, -1), which fails the overlap test below.
    cv::Point span(N, -1);
    if (const Chain* c = chosenChain(r))
      for (const ChainNode& n : *c) span = cv::Point(std::min(span.x, n.segment), std::max(span.y, n.segment));
    spans[r] = span;
  }

  // Entries no chain node wrote stay zero and are never handed out.
  std::vector<Candidate> A(N), B(N);
  std::vector<bool> wroteA(N, false), wroteB(N, false);
  std::vector<std::vector<Candidate>> results(N);
  const float half = 0.5f * windowWidth;
  const float weightScore = 1.f - 0.8f;

  for (size_t e = 0; e < R; ++e) {
    for (size_t i = e + 1; i < R; ++i) {
      const cv::Point se = spans[e], si = spans[i];
      if (!(se.x < si.y && se.y > si.x)) continue;
      // The middle two of the four sorted ends bound the overlap: 0 to 20 and 12 to 30 give 12 to
      // 20. Spans that merely share an end segment were skipped by the strict test above.
      int bounds[4] = {se.x, se.y, si.x, si.y};
      std::sort(bounds, bounds + 4);
      const int lo = bounds[1], hi = bounds[2];
      auto copyNodes = [&](const Chain* c, std::vector<Candidate>& dst, std::vector<bool>& wrote) {
        if (!c) return;
        for (const ChainNode& n : *c)
          if (n.segment >= lo && n.segment <= hi) {
            dst[n.segment] = n.candidate;
            wrote[n.segment] = true;
          }
      };
      copyNodes(chosenChain(e), A, wroteA);
      copyNodes(chosenChain(i), B, wroteB);

      std::deque<cv::Point> stretches;
      for (int k = lo; k <= hi; ++k) {
        if (!(std::fabs(A[k].dx - B[k].dx) > half)) continue;
        if (!stretches.empty() && stretches.back().y == k - 1)
          stretches.back().y = k;
        else
          stretches.emplace_back(k, k);
      }
      while (!stretches.empty()) {
        cv::Point cur = stretches.front();
        stretches.pop_front();
        // Joins stretches separated by a single agreeing segment: 3 to 5 and 7 to 9 become 3 to 9.
        // The result goes into the next entry, so it can be joined again.
        if (!stretches.empty() && stretches.front().x - cur.y <= 2) {
          stretches.front().x = cur.x;
          continue;
        }
        if (cur.y - cur.x + 1 < 3) continue;
        float meanA = 0, meanB = 0;
        for (int k = cur.x; k <= cur.y; ++k) {
          // 16 of 60 columns with score 0.9 give 0.213 + 0.18 = 0.393, so width outweighs score. A
          // tie of the means goes to B, the later run.
          meanA += 0.8f * A[k].width / beltWidth + weightScore * A[k].score;
          meanB += 0.8f * B[k].width / beltWidth + weightScore * B[k].score;
        }
        const float n = float(cur.y - cur.x + 1);
        meanA /= n;
        meanB /= n;
        const bool takeA = meanA > meanB;
        for (int k = cur.x; k <= cur.y; ++k) {
          if (!(takeA ? wroteA[k] : wroteB[k])) continue;
          Candidate c = takeA ? A[k] : B[k];
          // The stretch's mean becomes the quality, so winners from different pairs of runs can be
          // compared for the same segment.
          c.quality = takeA ? meanA : meanB;
          results[k].push_back(c);
        }
      }
    }
  }

  for (int k = 0; k < N; ++k) {
    if (results[k].empty()) continue;
    const Candidate& best = strictBest(results[k], [](const Candidate& c) { return c.quality; });
    // The overlap winner replaces the chain's pick without comparing their qualities, which come
    // from different formulas.
    if (selectedLists[k].empty())
      selectedLists[k].push_back(best);
    else
      selectedLists[k][0] = best;
  }
}

}  // namespace kor

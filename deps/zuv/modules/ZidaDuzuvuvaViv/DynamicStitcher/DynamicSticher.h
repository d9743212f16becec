#pragma once

// Per-frame seam refinement between the two lenses of a dual-fisheye frame.
//
// The blender remaps both fisheye images into two grey belts along the
// seam (rows along the seam circle, the last row adjoining the first;
// columns across the overlap). The stitcher cuts the belts into overlapping
// segments, finds how far each segment of beltA must move to lie on beltB
// (window matching, seam chains), follows the shifts over the frames of a
// video and writes two dense belt flow maps: flowA and flowB = -flowA.
//
//   kor::DynamicSticher s;
//   s.setLensType(lensType);
//   s.init(mapA, mapB, 0, 20, "", wide, true, true, true, 60, 1080, 60, 7);
//   for (each frame) { s.process(beltA, beltB, flowA, flowB, 1); alpha = s.getState(); }
//
// flowA and flowB must be CV_32FC2 matrices of belt size (-215 otherwise).
// All calls come from one thread; OpenCV errors pass to the caller. With a
// pool (setPool) the first frame's full search of every segment runs on
// that thread and the pool's workers together, to the same results.
//
// The members and steps are public so the steps can be driven one at a
// time; callers outside tests use the operations of the first block only.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/DynamicStitcher/mytemplmatch.h"

class ThreadPool;

namespace kor {

class DynamicSticher {
 public:
  struct TrackRecord {
    float score = 0, dx = 0, dy = 0;
    int x = 0, y = 0, width = 0, height = 0;
  };
  // status 0: failed verification, 1: verified, 2: found by a (re-)search,
  // 3: a re-search found nothing.
  struct HistoryEntry {
    int status = 0;
    float score = 0;
  };
  struct Run {
    int first = 0, last = 0;
    float dx = 0, dy = 0;
  };
  struct ResearchRun {
    int first = 0, last = 0;
  };
  struct Anchor {
    float dx = 0, dy = 0;
    int segment = 0;
  };
  struct WindowMatch {
    float score = 0, dx = 0, dy = 0, centreX = 0, centreY = 0;
  };
  // quality 2.0 marks a candidate copied back from a track.
  struct Candidate {
    int x = 0, y = 0, width = 0, height = 0;
    float dx = 0, dy = 0, score = 0, quality = 0;
  };
  struct ChainNode {
    int segment = 0;
    Candidate candidate;
  };
  struct SegmentSlot {
    Candidate candidate;
    bool taken = false;
  };
  using Chain = std::vector<ChainNode>;

  DynamicSticher() = default;
  virtual ~DynamicSticher() = default;

  // --- The blender's calls ---------------------------------------------
  void init(const cv::Mat& mapA, const cv::Mat& mapB, int matchingOff, int researchPeriod, std::string debugPath,
            bool fullWindowsOnly, bool keepSlowRuns, bool detectStable, bool blurBelts, int beltWidth,
            int beltHeight, int segmentCount, int windowCount);
  void process(const cv::Mat& beltA, const cv::Mat& beltB, cv::Mat& flowA, cv::Mat& flowB, int continuity);
  void reset();
  int getState() const { return state; }
  void setLensType(int type) { lensType = type; }
  void setCrossingCheck(int columnA, int columnB, float scale);
  void setBeltRange(float begin, float end);
  void setExcludedSegments(const std::vector<int>& segments) { excludedSegments = segments; }
  void setMinRunLength(int length) { minRunLength = length; }
  // Workers for the full search (the caller's, alive while this is used);
  // null: the segments one after the other.
  void setPool(ThreadPool* workers) { pool = workers; }

  // --- Steps -------------------------------------------------------------
  void resetInvalid();
  void computeValidAreas(const cv::Mat& mapA, const cv::Mat& mapB);
  void buildFlowMaps();
  void buildSmoothedFlowMaps();
  void matchFrame();
  // textureMask from the blurred beltA and beltA as it came in.
  void buildTextureMask(const cv::Mat& original);
  // A belt's 5 x 5 Gaussian blur of sigma 1 in place, cv::GaussianBlur's
  // bits, on the calling thread.
  static void blurBelt(cv::Mat& belt);
  // Its fixed-point kernel (8 fraction bits), read off OpenCV; empty where
  // OpenCV's blur does not come out as that form, which then blurs itself.
  static const std::vector<uint16_t>& beltBlurKernel();

  // Window search.
  void countTexture();
  void searchAllSegments();
  void matchSegmentWindows(int s, std::vector<cv::Mat>& results);
  void matchSegmentWindows(int s, std::vector<cv::Mat>& results, myMatchTemplate& windowMatcher);
  void collectCandidates(int s, std::vector<cv::Mat>& results);
  void selectBestCandidates();
  void trimShortRuns();
  void updateSegmentShifts(int source);
  void findTrackRuns(float tolerance);
  void findSelectedRuns(float tolerance);

  // Seam chains.
  void chainCandidates();
  void extendChain(int a, int b, std::vector<SegmentSlot>& slots, Chain& chain);
  void processOverlapRegion(const std::vector<std::vector<Chain>>& chains, const std::vector<int>& chosen,
                            std::vector<std::vector<Candidate>>& selectedLists);
  float chainScore(const Chain& chain) const;

  // Tracking.
  void startTracks();
  void findStableSegments();
  void dropFailingTracks();
  void selectResearchSegments();
  void planResearch(const std::vector<bool>& marks);
  void restoreTrackedCandidates(const std::vector<bool>& marks);
  void pushHistory(const HistoryEntry& entry, int segment, int track);

  // Verification and re-search.
  void verifyTracks();
  void verifyWindow(const cv::Rect& source, const cv::Rect& target, float threshold, int& passed, float& score);
  void researchSegments();
  void relinkResearched();
  void pickByAnchor(int s, cv::Point2f anchor, Candidate& out);
  void checkCrossing();

  // --- State -------------------------------------------------------------
  int beltWidth = 60;
  int beltHeight = 1080;
  int segmentCount = 60;
  int windowCount = 7;
  int windowWidth = 0;
  int segmentHeight = 0;
  int segmentStep = 0;
  int searchWidth = 0;
  int searchHeight = 0;
  int state = 0;
  int checkColumnA = -1;
  int checkColumnB = -1;
  float checkScale = -1.f;
  float flowRangeBegin = 0.25f;
  float flowRangeEnd = 0.75f;
  int minRunLength = 3;
  int lensType = 0;
  std::vector<std::vector<cv::Rect>> windowRects;
  std::vector<std::vector<cv::Rect>> searchRects;
  int frameCount = 0;
  int continuity = 0;
  std::vector<cv::Rect> validAreaA;
  std::vector<cv::Rect> validAreaB;
  int matchingOff = 0;
  int researchPeriod = 20;
  bool detectStable = true;
  bool blurBelts = true;
  bool keepSlowRuns = true;
  bool fullWindowsOnly = false;
  cv::Mat textureMask;
  cv::Mat beltA;
  cv::Mat beltB;
  cv::Mat_<cv::Vec2f> coarseFlow;
  cv::Mat_<cv::Vec2f> flowA;
  cv::Mat_<cv::Vec2f> flowB;
  std::vector<bool> invalid;
  std::vector<bool> prevInvalid;
  std::vector<bool> stable;
  std::vector<std::vector<float>> textureCounts;
  std::vector<std::vector<TrackRecord>> tracks;
  std::vector<cv::Point2f> segmentShift;
  std::vector<cv::Point2f> prevSegmentShift;
  std::vector<Run> runs;
  std::vector<std::vector<std::deque<HistoryEntry>>> trackHistory;
  int historyLength = 10;
  std::vector<ResearchRun> researchRuns;
  std::vector<std::vector<Anchor>> researchAnchors;
  std::vector<std::vector<WindowMatch>> windowMatches;
  std::vector<std::vector<Candidate>> candidates;
  std::vector<std::vector<Candidate>> selected;
  std::vector<int> excludedSegments;
  std::shared_ptr<myMatchTemplate> matcher;
  std::string debugPath;
  ThreadPool* pool = nullptr;

 private:
  void clearFrameTables();
  void resetSegmentFlags();
  void writeCoarseRows(bool smoothed);
  void growChain(int seed, int first, int last, std::vector<SegmentSlot>& slots, Chain& chain);
  void makeScoreMatrices(std::vector<cv::Mat>& results) const;
  void dropTrackRun(const Run& run);
};

}  // namespace kor

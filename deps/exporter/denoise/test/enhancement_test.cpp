/*
 * Runs the denoise/HDR stage and the night stage over scripted processors and checks which frames
 * come out, in what order, on which threads, and which errors and log lines a failure gives. A
 * typical test sets delays or faults in the scripts, builds a stage over them, calls Init, sends
 * numbered units and ends with SendEOF, which brings out the frames still held back. Results come
 * from three places: the units the callback collected, the stage's own counters and the scripts'
 * records. The scripts are shared with the stage, so they can still be read after the stage is
 * gone.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "denoise/denoise_component.h"
#include "denoise/super_night_component.h"
#include "denoise/test/scripted_facades.h"

namespace {

using kor::DenoiseComponent;
using kor::MediaUnit;
using kor::SuperNightComponent;
using kor_enhance_test::ScriptedFacades;
using kor_enhance_test::UnitValue;
using kor_enhance_test::ValueMapper;
using kor_enhance_test::ValueUnit;

// What a stage handed back, and on which threads.
struct Collected {
  // Guards the three containers below, because with denoising on the callback runs on the stage's
  // thread while the test thread may be reading.
  std::mutex mutex;
  std::vector<int> values;
  // This and `threads` have no locking accessor, so read them only once callbacks can no longer
  // run: after SendEOF, or when the stage works on the caller's thread.
  std::vector<int64_t> times;
  std::set<std::thread::id> threads;

  // The returned function holds a bare `this`, so a Collected must outlive the stage using it; the
  // tests declare it before the stage for that reason. Returning null reports success to the
  // stage.
  kor::EnhancementUnitCallback Callback() {
    return [this](const std::shared_ptr<MediaUnit>& unit) -> std::shared_ptr<kor::Error> {
      std::lock_guard<std::mutex> lock(mutex);
      values.push_back(UnitValue(*unit));
      times.push_back(unit->time);
      threads.insert(std::this_thread::get_id());
      return nullptr;
    };
  }
  std::vector<int> Values() {
    std::lock_guard<std::mutex> lock(mutex);
    return values;
  }
};

// Returns what `run` printed, standard output first and then standard error, so callers need not
// know which stream a line went to. Calls must not nest, since gtest allows one capture per stream
// at a time. A failing ASSERT inside `run` leaves only the lambda, and the test body goes on.
std::string Captured(const std::function<void()>& run) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run();
  const std::string err = testing::internal::GetCapturedStderr();
  return testing::internal::GetCapturedStdout() + err;
}

bool Has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

// Gives the stage its frame mapper and, when `out` is set, the collecting callback. Init is left
// to the caller, because several tests examine its error or its log.
template <typename Stage>
std::shared_ptr<Stage> Ready(std::shared_ptr<Stage> stage, Collected* out, int kind = kor::kFrameMapperBgr) {
  stage->SetFrameMapper(std::make_shared<ValueMapper>(kind));
  if (out) stage->SetUnitCallback(out->Callback());
  return stage;
}

struct FlowCase {
  bool hdr;
  bool denoise;
  // Both delays count frames that the processor holds back before its first image, not time.
  int hdrDelay;
  int denoiseDelay;
};

class DenoiseFlowTest : public testing::TestWithParam<FlowCase> {};

TEST_P(DenoiseFlowTest, EveryUnitComesBackOnceInOrderWithItsProcessedFrame) {
  const FlowCase c = GetParam();
  ScriptedFacades facades;
  facades.hdr->delay = c.hdrDelay;
  facades.denoise->delay = c.denoiseDelay;
  // The short sleep stretches each denoise call, so that calls overlapping by mistake would very
  // likely show up in mostInCall.
  facades.denoise->sleepMs = 1;
  Collected out;
  auto stage = Ready(std::make_shared<DenoiseComponent>(c.hdr, c.denoise, 0.5f, 0, 6.f, facades.Makers()), &out);
  ASSERT_EQ(stage->Init(), nullptr);
  constexpr int kUnits = 12;
  for (int i = 0; i < kUnits; ++i) ASSERT_EQ(stage->SendUnit(ValueUnit(i + 1)), nullptr);
  std::string log;
  log = Captured([&] { ASSERT_EQ(stage->SendEOF(), nullptr); });

  std::vector<int> expected;
  std::vector<int64_t> times;
  for (int i = 0; i < kUnits; ++i) {
    // With both processors on, the fifth unit (i = 4) must show 5 + 10 + 1 = 16; with HDR alone it
    // shows 15. A skipped, repeated or swapped frame changes the list.
    expected.push_back(i + 1 + (c.hdr ? 10 : 0) + (c.denoise ? 1 : 0));
    times.push_back((i + 1) * 33);
  }
  EXPECT_EQ(out.Values(), expected);
  // Times are compared separately from values: an image attached to the wrong unit would keep its
  // grey value but carry another unit's time.
  EXPECT_EQ(out.times, times);
  EXPECT_EQ(stage->sendIndex(), static_cast<uint32_t>(kUnits));
  EXPECT_EQ(stage->readIndex(), static_cast<uint32_t>(kUnits));
  EXPECT_EQ(stage->waitingUnits(), 0u);
  EXPECT_TRUE(Has(log, "denoise end and send index:12   read index:12")) << log;
  // Denoising runs on a thread of its own, one image at a time; HDR alone
  // stays on the caller's thread.
  const auto caller = std::this_thread::get_id();
  if (c.denoise) {
    EXPECT_EQ(out.threads.count(caller), 0u);
    EXPECT_EQ(facades.denoise->threads.count(caller), 0u);
    // Exactly 1 proves two things: the processor was called, and no two calls were ever inside it
    // together.
    EXPECT_EQ(facades.denoise->mostInCall.load(), 1);
  } else {
    EXPECT_EQ(out.threads, std::set<std::thread::id>{caller});
  }
  if (c.hdr) {
    // This holds with denoising on as well: HDR still runs in the caller's thread, and only the
    // denoise step moves to the other one.
    EXPECT_EQ(facades.hdr->threads, std::set<std::thread::id>{caller});
  }
}

// Covers each processor alone and both together, with and without held-back frames. Mixed delays
// such as 2 and 3 make the end flush pass HDR's late images on through denoising.
INSTANTIATE_TEST_SUITE_P(Stages, DenoiseFlowTest,
                         testing::Values(FlowCase{true, false, 0, 0}, FlowCase{true, false, 3, 0},
                                         FlowCase{false, true, 0, 2}, FlowCase{true, true, 2, 3},
                                         FlowCase{true, true, 0, 0}));

// With a delay of 3, the first three calls answer "try again". The fourth releases the image of
// unit 1, value 1 + 10 = 11, which must leave with unit 1's time of 33 ms and not unit 4's, while
// units 2 to 4 go on waiting.
TEST(DenoiseComponentTest, HeldBackFramesPileUpAndTheFirstImageGoesToTheOldestUnit) {
  ScriptedFacades facades;
  facades.hdr->delay = 3;
  Collected out;
  auto stage = Ready(std::make_shared<DenoiseComponent>(true, false, 0.5f, 0, 6.f, facades.Makers()), &out);
  ASSERT_EQ(stage->Init(), nullptr);
  for (int i = 1; i <= 3; ++i) {
    const std::string log = Captured([&] { ASSERT_EQ(stage->SendUnit(ValueUnit(i)), nullptr); });
    EXPECT_TRUE(Has(log, "singleImageHdr eagain!")) << log;
  }
  EXPECT_TRUE(out.Values().empty());
  EXPECT_EQ(stage->waitingUnits(), 3u);
  ASSERT_EQ(stage->SendUnit(ValueUnit(4)), nullptr);
  EXPECT_EQ(out.Values(), std::vector<int>{11});
  EXPECT_EQ(out.times, std::vector<int64_t>{33});
  EXPECT_EQ(stage->waitingUnits(), 3u);
}

TEST(DenoiseComponentTest, InitSetsTheProcessorsUp) {
  struct Case {
    int kind;
    int format;
    int effect;
    // The level the script should have recorded; -1 is its starting value. Effect 2 therefore must
    // not reach the processor at all, while for effect -1 a call passing -1 would look the same.
    int effectSet;
  };
  // Mapper kind 7 is outside the known kinds and must end up with the same pixel format as kind 2.
  for (const Case c : {Case{0, 3, 0, 0}, Case{1, 4, 1, 1}, Case{2, 2, 2, -1}, Case{7, 2, -1, -1}}) {
    SCOPED_TRACE(c.kind);
    ScriptedFacades facades;
    auto stage = Ready(std::make_shared<DenoiseComponent>(true, true, 0.25f, c.effect, 4.5f, facades.Makers()),
                       nullptr, c.kind);
    const std::string log = Captured([&] { ASSERT_EQ(stage->Init(), nullptr); });
    EXPECT_EQ(facades.hdr->pixelFormat.load(), c.format);
    EXPECT_EQ(facades.denoise->pixelFormat.load(), c.format);
    EXPECT_EQ(facades.hdr->effectLevel.load(), c.effectSet);
    EXPECT_EQ(facades.hdr->level.load(), 0.25f);
    EXPECT_EQ(facades.denoise->level.load(), 4.5f);
    EXPECT_TRUE(Has(log, "open singleImageHdr success!") && Has(log, "open sequenceDenoise success!")) << log;
  }
}

// Each round breaks one set-up step and leaves the others succeeding, so the log line identifies
// the step that stopped Init. The error keeps the status code and joins the status's last two
// texts as "stub:bad setting".
TEST(DenoiseComponentTest, InitFailuresReturnTheStatusAndLogTheirLine) {
  enum Failing { kHdrOpen, kHdrFormat, kDenoiseOpen, kDenoiseFormat };
  const std::vector<std::pair<Failing, std::string>> cases = {{kHdrOpen, "open singleImageHdr fail!"},
                                                              {kHdrFormat, "singleImageHdrset pixel format fail!"},
                                                              {kDenoiseOpen, "open sequenceDenoise fail!"},
                                                              {kDenoiseFormat, "sequenceDenoise set pixel format fail!"}};
  for (const auto& [failing, line] : cases) {
    SCOPED_TRACE(line);
    ScriptedFacades facades;
    const zuv::Status bad(zuv::kInvalidParam, "bad setting", "stub");
    if (failing == kHdrOpen) facades.hdr->openStatus = bad;
    if (failing == kHdrFormat) facades.hdr->formatStatus = bad;
    if (failing == kDenoiseOpen) facades.denoise->openStatus = bad;
    if (failing == kDenoiseFormat) facades.denoise->formatStatus = bad;
    auto stage = Ready(std::make_shared<DenoiseComponent>(true, true, 0.5f, 0, 6.f, facades.Makers()), nullptr);
    std::shared_ptr<kor::Error> error;
    const std::string log = Captured([&] { error = stage->Init(); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, zuv::kInvalidParam);
    EXPECT_STREQ(error->domain, "zuv.aError");
    EXPECT_EQ(error->desc, "stub:bad setting");
    EXPECT_TRUE(Has(log, line)) << log;
    if (failing == kDenoiseOpen) {
      // The stage itself is still alive here, so an expired pointer means that it let go of the
      // processor that failed to open.
      EXPECT_TRUE(facades.madeDenoise.expired());
    }
  }
}

// The script fails before it stores the frame, so no image for unit 2 can ever come. The unit was
// queued before the call and is not taken back, which leaves one waiting.
TEST(DenoiseComponentTest, FailingHdrStepKeepsTheUnitQueued) {
  ScriptedFacades facades;
  facades.hdr->failAtCall = 2;
  Collected out;
  auto stage = Ready(std::make_shared<DenoiseComponent>(true, false, 0.5f, 0, 6.f, facades.Makers()), &out);
  ASSERT_EQ(stage->Init(), nullptr);
  ASSERT_EQ(stage->SendUnit(ValueUnit(1)), nullptr);
  std::shared_ptr<kor::Error> error;
  const std::string log = Captured([&] { error = stage->SendUnit(ValueUnit(2)); });
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, zuv::kException);
  EXPECT_EQ(error->desc, "stub:scripted failure");
  EXPECT_TRUE(Has(log, "singleImageHdr error!")) << log;
  EXPECT_EQ(out.Values(), std::vector<int>{11});
  EXPECT_EQ(stage->waitingUnits(), 1u);
}

// Calls 1 and 2 deliver 2 and 3, then call 3 fails. The call count must stay at 3 although eight
// units and the end were sent, so neither the later units nor the flush may reach the processor
// after an error.
TEST(DenoiseComponentTest, DenoiseThreadErrorStopsLaterWorkAndIsWhatEndReturns) {
  ScriptedFacades facades;
  facades.denoise->failAtCall = 3;
  Collected out;
  auto stage = Ready(std::make_shared<DenoiseComponent>(false, true, 0.5f, 0, 6.f, facades.Makers()), &out);
  ASSERT_EQ(stage->Init(), nullptr);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(stage->SendUnit(ValueUnit(i)), nullptr);  // the caller learns at the end
  std::shared_ptr<kor::Error> error;
  const std::string log = Captured([&] { error = stage->SendEOF(); });
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, zuv::kException);
  EXPECT_STREQ(error->domain, "zuv.aError");
  EXPECT_EQ(facades.denoise->calls.load(), 3);
  EXPECT_EQ(out.Values(), (std::vector<int>{2, 3}));
  EXPECT_FALSE(Has(log, "denoise end")) << log;
}

TEST(DenoiseComponentTest, AnImageWithoutAUnitIsAQueueError) {
  ScriptedFacades facades;
  facades.denoise->extraAtCall = 1;  // two images for the first frame
  auto stage = Ready(std::make_shared<DenoiseComponent>(false, true, 0.5f, 0, 6.f, facades.Makers()), nullptr);
  ASSERT_EQ(stage->Init(), nullptr);
  std::shared_ptr<kor::Error> error;
  // Both calls are captured together because the denoise thread may log the error at any moment
  // between the send and the end.
  const std::string log = Captured([&] {
    ASSERT_EQ(stage->SendUnit(ValueUnit(1)), nullptr);
    error = stage->SendEOF();
  });
  ASSERT_NE(error, nullptr);
  // The first image takes the only queued unit, so the second finds the queue empty. This error is
  // the stage's own, hence its own domain instead of the one used for processor statuses.
  EXPECT_EQ(error->code, 232);
  EXPECT_STREQ(error->domain, "export denoise");
  EXPECT_EQ(error->desc, "frame queue error");
  EXPECT_TRUE(Has(log, "Denoise Error: receive frame queue null")) << log;
  EXPECT_FALSE(Has(log, "denoise end")) << log;
}

TEST(DenoiseComponentTest, EndAfterBothEndedOnlyLogsTheEndLine) {
  ScriptedFacades facades;
  Collected out;
  auto stage = Ready(std::make_shared<DenoiseComponent>(true, true, 0.5f, 0, 6.f, facades.Makers()), &out);
  ASSERT_EQ(stage->Init(), nullptr);
  ASSERT_EQ(stage->SendUnit(ValueUnit(1)), nullptr);
  ASSERT_EQ(stage->SendEOF(), nullptr);
  // Counts are taken after the first end, which already includes the flushing calls, so any
  // further call by the second SendEOF would show.
  const int hdrCalls = facades.hdr->calls, denoiseCalls = facades.denoise->calls;
  const std::string log = Captured([&] { ASSERT_EQ(stage->SendEOF(), nullptr); });
  EXPECT_TRUE(Has(log, "denoise end and send index:1   read index:1")) << log;
  EXPECT_FALSE(Has(log, "EOF!")) << log;
  EXPECT_EQ(facades.hdr->calls.load(), hdrCalls);
  EXPECT_EQ(facades.denoise->calls.load(), denoiseCalls);
  EXPECT_EQ(out.Values(), std::vector<int>{12});
}

TEST(DenoiseComponentTest, LastReferenceDroppedWhileADenoiseTaskRuns) {
  ScriptedFacades facades;
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, release = false;
  // Parks the denoise thread inside the processor call until the test releases it. `entered` and
  // `release` change under the mutex, so neither wake-up can be missed.
  facades.denoise->onCall = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  };
  Collected out;
  auto stage = Ready(std::make_shared<DenoiseComponent>(false, true, 0.5f, 0, 6.f, facades.Makers()), &out);
  ASSERT_EQ(stage->Init(), nullptr);
  ASSERT_EQ(stage->SendUnit(ValueUnit(1)), nullptr);
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return entered; });
  }
  // The destructor waits for the running task, which still finds every
  // member alive.
  std::thread dropper([&stage] { stage.reset(); });
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  changed.notify_all();
  dropper.join();
  // Still one call: dropping the stage does not flush the processor the way SendEOF does.
  EXPECT_EQ(facades.denoise->calls.load(), 1);
  EXPECT_TRUE(facades.madeDenoise.expired());
}

TEST(DenoiseComponentTest, UnitWithoutAFrameIsRefused) {
  ScriptedFacades facades;
  auto stage = Ready(std::make_shared<DenoiseComponent>(true, false, 0.5f, 0, 6.f, facades.Makers()), nullptr);
  ASSERT_EQ(stage->Init(), nullptr);
  // The unit has no samples at all. It must be refused before it is queued, or it would later be
  // paired with another unit's image.
  auto error = stage->SendUnit(std::make_shared<MediaUnit>(kor::kMediaUnitVideo, 0));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, 232);
  EXPECT_EQ(stage->waitingUnits(), 0u);
}

TEST(SuperNightComponentTest, UnitsLeaveInArrivalOrderWithTheirEnhancedFrames) {
  for (int delay : {0, 4}) {
    SCOPED_TRACE(delay);
    ScriptedFacades facades;
    facades.night->delay = delay;
    facades.night->add = 20;
    Collected out;
    auto stage = Ready(std::make_shared<SuperNightComponent>(3.f, facades.Makers()), &out, kor::kFrameMapperBgra);
    ASSERT_EQ(stage->Init(), nullptr);
    EXPECT_EQ(facades.night->pixelFormat.load(), zuv::kPixelBGRA32);
    EXPECT_EQ(facades.night->level.load(), 3.f);
    for (int i = 1; i <= 10; ++i) {
      ASSERT_EQ(stage->SendUnit(ValueUnit(i)), nullptr);
      // With a delay of 4 the queue grows 1, 2, 3, 4 and then stays at 4, since each new frame
      // releases the oldest; with no delay it is empty after every send.
      EXPECT_EQ(stage->waitingUnits(), static_cast<size_t>(std::min(i, delay)));
    }
    const std::string log = Captured([&] { ASSERT_EQ(stage->SendEOF(), nullptr); });
    EXPECT_EQ(out.Values(), (std::vector<int>{21, 22, 23, 24, 25, 26, 27, 28, 29, 30}));
    EXPECT_TRUE(Has(log, "superNight EOF!") && Has(log, "superNight end and send index:10   read index:10")) << log;
    EXPECT_EQ(out.threads, std::set<std::thread::id>{std::this_thread::get_id()});

    // A repeated end must log the closing line again but not call the processor, which has already
    // reported its end of stream.
    const int calls = facades.night->calls;
    const std::string again = Captured([&] { ASSERT_EQ(stage->SendEOF(), nullptr); });
    EXPECT_FALSE(Has(again, "EOF!")) << again;
    EXPECT_TRUE(Has(again, "superNight end and send index:10   read index:10")) << again;
    EXPECT_EQ(facades.night->calls.load(), calls);
  }
}

TEST(SuperNightComponentTest, InitFailuresReturnTheStatusAndLogTheirLine) {
  const std::vector<std::string> lines = {"open superNightVideo fail!", "superNightVideo pixel format fail!",
                                          "superNightVideo noise level fail!"};
  // `k` selects the set-up step that fails, in the order open, pixel format, noise level, and the
  // log line expected for it.
  for (size_t k = 0; k < lines.size(); ++k) {
    SCOPED_TRACE(lines[k]);
    ScriptedFacades facades;
    const zuv::Status bad(zuv::kUninited, "not ready", "night");
    (k == 0 ? facades.night->openStatus : k == 1 ? facades.night->formatStatus : facades.night->levelStatus) = bad;
    auto stage = Ready(std::make_shared<SuperNightComponent>(3.f, facades.Makers()), nullptr);
    std::shared_ptr<kor::Error> error;
    const std::string log = Captured([&] { error = stage->Init(); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, zuv::kUninited);
    EXPECT_STREQ(error->domain, "zuv.aError");
    EXPECT_EQ(error->desc, "night:not ready");
    EXPECT_TRUE(Has(log, lines[k])) << log;
  }
}

// A night stage whose first unit goes through, and what its second send
// returns and logs.
struct SecondSend {
  // Handed back with the results so that the caller can still ask how many units are waiting.
  std::shared_ptr<SuperNightComponent> stage;
  std::shared_ptr<kor::Error> error;
  std::string log;
};

// Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one.
SecondSend SendTwoUnits(ScriptedFacades& facades) {
  SecondSend result;
  result.stage = Ready(std::make_shared<SuperNightComponent>(3.f, facades.Makers()), nullptr);
  EXPECT_EQ(result.stage->Init(), nullptr);
  EXPECT_EQ(result.stage->SendUnit(ValueUnit(1)), nullptr);
  result.log = Captured([&] { result.error = result.stage->SendUnit(ValueUnit(2)); });
  return result;
}

// In the first block call 2 yields two images while only unit 2 is queued, so the second image has
// no partner. Both errors come straight from SendUnit, as this stage works on the caller's thread,
// unlike denoising, which reports at the end.
TEST(SuperNightComponentTest, ErrorsOfTheRunAndOfPairing) {
  {
    ScriptedFacades facades;
    facades.night->extraAtCall = 2;
    const SecondSend second = SendTwoUnits(facades);
    ASSERT_NE(second.error, nullptr);
    EXPECT_EQ(second.error->code, 232);
    EXPECT_STREQ(second.error->domain, "export superNight");
    EXPECT_TRUE(Has(second.log, "superNight Error: receive frame queue null")) << second.log;
  }
  {
    ScriptedFacades facades;
    facades.night->failAtCall = 2;
    const SecondSend second = SendTwoUnits(facades);
    ASSERT_NE(second.error, nullptr);
    EXPECT_EQ(second.error->code, zuv::kException);
    EXPECT_TRUE(Has(second.log, "superNight send unit  error!")) << second.log;
    EXPECT_EQ(second.stage->waitingUnits(), 1u);  // the unit of the failed call stays queued
  }
}

// Three of the five units complete during the sends and two only at the end. All five must count
// as read, so the queue drains even when nobody receives the units.
TEST(SuperNightComponentTest, WithoutACallbackUnitsAreCompletedAndDropped) {
  ScriptedFacades facades;
  facades.night->delay = 2;
  auto stage = Ready(std::make_shared<SuperNightComponent>(3.f, facades.Makers()), nullptr);
  ASSERT_EQ(stage->Init(), nullptr);
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(stage->SendUnit(ValueUnit(i)), nullptr);
  ASSERT_EQ(stage->SendEOF(), nullptr);
  EXPECT_EQ(stage->readIndex(), 5u);
  EXPECT_EQ(stage->waitingUnits(), 0u);
}

}  // namespace

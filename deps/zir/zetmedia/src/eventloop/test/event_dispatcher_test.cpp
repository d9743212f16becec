/*
 * Exercises the dispatcher against a real loop thread: delivery order, delays, cancelling, event
 * data, stopping and misuse. The fixture starts a dispatcher and a Recorder for each of its tests
 * and shuts the loop down afterwards; the plain tests manage their own dispatcher because they
 * stop it early, never run it or misuse it. Recorder collects types on the loop thread while the
 * test thread blocks in WaitFor. Several tests also capture the log output, since refused,
 * cancelled and dropped events show up there.
 */
#include "eventloop/event_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records the types it receives and the thread they arrive on.
class Recorder : public kor::EventHandler {
 public:
  void HandleEvent(std::shared_ptr<kor::Event> event) override {
    // The hook runs before the type is recorded and outside mutex_, so it may block or call the
    // dispatcher without holding up types() or WaitFor.
    if (onEvent) onEvent(*event);
    std::lock_guard<std::mutex> lock(mutex_);
    types_.push_back(event->type());
    threads_.push_back(std::this_thread::get_id());
    cond_.notify_all();
  }
  // False when `type` did not arrive within 10 s.
  bool WaitFor(int type) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate searches what has been recorded so far, so a type that arrived before the wait
    // began counts as well.
    return cond_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (int t : types_) {
        if (t == type) return true;
      }
      return false;
    });
  }
  std::vector<int> types() {
    std::lock_guard<std::mutex> lock(mutex_);
    return types_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  // Read on the loop thread without a lock, so set it before posting to this handler.
  std::function<void(kor::Event&)> onEvent;

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<int> types_;
  std::vector<std::thread::id> threads_;
};

class EventDispatcherTest : public testing::Test {
 protected:
  void SetUp() override {
    dispatcher_ = std::make_shared<kor::EventDispatcher>();
    dispatcher_->name_ = "TestLoop";
    dispatcher_->Run();
    handler_ = std::make_shared<Recorder>();
  }
  void TearDown() override {
    // Stop has to precede Release, which joins the loop thread, and the dispatcher's destructor
    // checks that the join has happened.
    dispatcher_->Stop();
    dispatcher_->Release();
  }
  std::shared_ptr<kor::Event> Make(int type) { return kor::Event::Create(type, handler_, dispatcher_); }

  std::shared_ptr<kor::EventDispatcher> dispatcher_;
  std::shared_ptr<Recorder> handler_;
};

TEST_F(EventDispatcherTest, ImmediateEventsArriveInPostingOrderOnTheLoopThread) {
  Make(1)->Post();
  Make(2)->PostWithDelay(-5);  // a negative delay is no delay
  Make(3)->Post();
  // The queue is first in, first out, so once 3 is recorded, 1 and 2 must be there too.
  ASSERT_TRUE(handler_->WaitFor(3));
  EXPECT_EQ(handler_->types(), (std::vector<int>{1, 2, 3}));
  for (auto id : handler_->threads()) EXPECT_NE(id, std::this_thread::get_id());
}

// Posted in the reverse of their due order, 60 ms, 20 ms and at once, so a loop that merely kept
// posting order would record 30, 20, 10.
TEST_F(EventDispatcherTest, DelayedEventsComeAtTheirDueTime) {
  const auto start = std::chrono::steady_clock::now();
  Make(30)->PostWithDelay(60);
  Make(20)->PostWithDelay(20);
  Make(10)->Post();
  ASSERT_TRUE(handler_->WaitFor(30));
  // Only the lower bound is checked, as a busy machine may deliver late.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  EXPECT_EQ(handler_->types(), (std::vector<int>{10, 20, 30}));
}

TEST_F(EventDispatcherTest, CancelBeforeDueNeverDelivers) {
  testing::internal::CaptureStdout();
  auto cancelled = Make(7);
  cancelled->PostWithDelay(100);
  cancelled->Cancel();
  auto again = Make(8);
  again->Cancel();  // neither queued nor armed
  // Due well after the 100 ms of event 7, so had the cancel failed, 7 would be in the list before
  // 9 ends the wait.
  Make(9)->PostWithDelay(250);
  ASSERT_TRUE(handler_->WaitFor(9));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(handler_->types(), (std::vector<int>{9}));
  // Which message appears depends on whether the loop thread had already moved the event from the
  // queue to a timer when Cancel took the lock.
  EXPECT_TRUE(out.find("cancel timer event success.") != std::string::npos ||
              out.find("cancel event success.") != std::string::npos)
      << out;
  EXPECT_NE(out.find("cancel no delay event failed. type:8not found in queue"), std::string::npos) << out;
}

TEST_F(EventDispatcherTest, EventDataIsCopiedAndTyped) {
  auto event = Make(1);
  event->SetData("rate", 1.5)->SetData("name", std::string("clip"));
  auto copy = event->Clone(2);
  // The clone has its own map, so the original's rate stays 1.5 while the clone's becomes 2.0.
  copy->SetData("rate", 2.0);
  double rate = 0;
  EXPECT_TRUE(event->GetDataCopy("rate", rate));
  EXPECT_EQ(rate, 1.5);
  EXPECT_TRUE(copy->GetDataCopy("rate", rate));
  EXPECT_EQ(rate, 2.0);
  EXPECT_EQ(copy->type(), 2);
  std::string name;
  EXPECT_TRUE(copy->GetDataCopy("name", name));
  EXPECT_EQ(name, "clip");

  testing::internal::CaptureStdout();
  int untouched = 5;
  EXPECT_FALSE(event->GetDataCopy("missing", untouched));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("unable to find key: missing"), std::string::npos);
  EXPECT_EQ(untouched, 5);
  testing::internal::CaptureStderr();
  // "rate" holds a double, so reading it into an int throws. Stderr is captured around it to keep
  // the expected log line out of the test output.
  EXPECT_THROW(event->GetDataCopy("rate", untouched), std::bad_cast);
  testing::internal::GetCapturedStderr();

  copy->Post();  // the clone reaches the same handler
  ASSERT_TRUE(handler_->WaitFor(2));
}

TEST_F(EventDispatcherTest, HandlerGoneBeforeDeliveryDropsTheEvent) {
  auto gone = std::make_shared<Recorder>();
  testing::internal::CaptureStdout();
  kor::Event::Create(1, gone, dispatcher_)->PostWithDelay(30);
  // The event holds the handler weakly, so this destroys it before the 30 ms are up. Event 2, due
  // at 120 ms, shows that the loop has passed that point.
  gone.reset();
  Make(2)->PostWithDelay(120);
  ASSERT_TRUE(handler_->WaitFor(2));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("invalid handler session "), std::string::npos);
}

TEST(EventDispatcher, PostAfterStopIsRefused) {
  auto dispatcher = std::make_shared<kor::EventDispatcher>();
  dispatcher->name_ = "Stopped";
  dispatcher->Run();
  dispatcher->Stop();
  dispatcher->Stop();  // second call does nothing
  auto handler = std::make_shared<Recorder>();
  testing::internal::CaptureStderr();
  // Stop clears running_ before it returns, so this post is refused whether or not the loop thread
  // has ended yet.
  kor::Event::Create(42, handler, dispatcher)->Post();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("try to regsiter when not runnig:Stopped what:42"),
            std::string::npos);
  dispatcher->Release();
  EXPECT_TRUE(handler->types().empty());
}

TEST(EventDispatcher, StopInsideHandlerDropsQueuedAndArmedEvents) {
  auto dispatcher = std::make_shared<kor::EventDispatcher>();
  dispatcher->name_ = "SelfStop";
  dispatcher->Run();
  auto handler = std::make_shared<Recorder>();
  std::promise<void> stopped;
  handler->onEvent = [&](kor::Event& e) {
    if (e.type() == 1) {
      dispatcher->Stop();
      stopped.set_value();
    }
  };
  // Watches the event without owning it. After the block below, only the dispatcher's queue or
  // timer record keeps it alive.
  std::weak_ptr<kor::Event> armed;
  {
    auto timer = kor::Event::Create(3, handler, dispatcher);
    timer->PostWithDelay(60000);
    armed = timer;
  }
  auto first = kor::Event::Create(1, handler, dispatcher);
  first->Post();
  // If the handler has already stopped the dispatcher, Register refuses this event; otherwise it
  // stays queued until Release drops it. Either way 2 is not delivered.
  kor::Event::Create(2, handler, dispatcher)->Post();
  ASSERT_EQ(stopped.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The promise is set inside the hook, before Recorder stores type 1. The join in Release lets
  // that HandleEvent call finish, so the list can be checked next.
  dispatcher->Release();
  EXPECT_EQ(handler->types(), (std::vector<int>{1}));
  EXPECT_TRUE(armed.expired());  // Release dropped the armed timer's event
}

// Cancelling from another thread just as a timer fires: no hang, and every
// event is either delivered or cancelled, never both.
TEST(EventDispatcher, CancelRacingTheTimerNeitherHangsNorDelivers) {
  struct Counter : kor::EventHandler {
    void HandleEvent(std::shared_ptr<kor::Event>) override { ++delivered; }
    std::atomic<int> delivered{0};
  };
  auto dispatcher = std::make_shared<kor::EventDispatcher>();
  dispatcher->name_ = "CancelRace";
  dispatcher->Run();
  auto handler = std::make_shared<Counter>();
  constexpr int kEvents = 600;
  testing::internal::CaptureStdout();
  // The rounds run on another thread so that this one can notice a hang by timing out.
  auto racing = std::async(std::launch::async, [&] {
    for (int i = 0; i < kEvents; ++i) {
      auto event = kor::Event::Create(1, handler, dispatcher);
      event->PostWithDelay(1);
      // Cancel around the due time, a little earlier or later each round.
      const auto from = std::chrono::steady_clock::now();
      // Spins because a sleep could overshoot by more than the window. The wait runs from 850 to
      // 1149 us around the 1000 us delay: round 0 waits 850, round 42 waits 1144 and round 43
      // wraps to 851.
      while (std::chrono::steady_clock::now() - from < std::chrono::microseconds(850 + (i * 7) % 300)) {
      }
      event->Cancel();
    }
  });
  if (racing.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "Cancel deadlocked against a firing timer\n");
    // A normal return would block in the future's destructor, which waits for the stuck thread.
    std::_Exit(1);
  }
  dispatcher->Stop();
  // A Cancel that came too late leaves its event on the way to the handler; the join lets that
  // delivery finish before the counts are compared.
  dispatcher->Release();
  const std::string out = testing::internal::GetCapturedStdout();
  int cancelled = 0;
  // Neither message contains the other, so one cancel is not counted twice.
  for (const char* success : {"cancel timer event success.", "cancel event success."}) {
    for (size_t at = out.find(success); at != std::string::npos; at = out.find(success, at + 1)) ++cancelled;
  }
  EXPECT_EQ(handler->delivered.load() + cancelled, kEvents);
}

TEST(EventDispatcher, EventOutlivingItsDispatcherDoesNothing) {
  auto dispatcher = std::make_shared<kor::EventDispatcher>();
  auto handler = std::make_shared<Recorder>();
  auto event = kor::Event::Create(1, handler, dispatcher);
  // Allowed without Release because Run was never called and there is no thread to join.
  dispatcher.reset();
  testing::internal::CaptureStdout();
  event->Post();
  event->Cancel();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("weak dispatcher is invalid now"), std::string::npos);
}

// Stop returns at once as running_ is still false, and Release finds neither a thread nor a base
// to free.
TEST(EventDispatcher, ReleaseWithoutRunIsFine) {
  kor::EventDispatcher dispatcher;
  dispatcher.Stop();
  dispatcher.Release();
}

// EXPECT_DEATH runs each block in a child process and matches the text against its stderr. In the
// second block Stop alone leaves the thread joinable, which trips the destructor's check.
TEST(EventDispatcherDeathTest, MisuseEndsTheProcess) {
  EXPECT_DEATH(
      {
        kor::EventDispatcher dispatcher;
        dispatcher.Run();
        dispatcher.Run();
      },
      "Run called twice");
  EXPECT_DEATH(
      {
        auto* dispatcher = new kor::EventDispatcher;
        dispatcher->Run();
        dispatcher->Stop();
        delete dispatcher;
      },
      "destroyed before Release");
}

}  // namespace

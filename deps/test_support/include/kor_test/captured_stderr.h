#pragma once

// The standard error of a test while the object lives (GoogleTest's capture;
// one at a time):
//
//   kor_test::CapturedStderr err;
//   Refuse(input);
//   EXPECT_TRUE(err.has("refused"));
//
// text() ends the capture; later calls give the same text.

#include <gtest/gtest.h>

#include <string>

namespace kor_test {

class CapturedStderr {
 public:
  CapturedStderr() { testing::internal::CaptureStderr(); }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  ~CapturedStderr() { text(); }

  const std::string& text() {
    if (!done_) text_ = testing::internal::GetCapturedStderr(), done_ = true;
    return text_;
  }
  bool has(const std::string& s) { return text().find(s) != std::string::npos; }

 private:
  bool done_ = false;
  std::string text_;
};

}  // namespace kor_test

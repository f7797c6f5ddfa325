// A code set taken for one test, and UTF-8 back at its end, as every other test expects.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/host_code_set.h"

struct ScopedCodeSet {
  explicit ScopedCodeSet(const char* name) {
    std::string reason;
    Taken = UseCodeSet(name, reason);
    EXPECT_TRUE(Taken) << name << ": " << reason;
  }
  ~ScopedCodeSet() {
    std::string reason;
    UseCodeSet("UTF-8", reason);
  }
  ScopedCodeSet(const ScopedCodeSet&) = delete;
  ScopedCodeSet& operator=(const ScopedCodeSet&) = delete;
  bool Taken = false;
};

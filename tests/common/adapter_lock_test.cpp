// The physical adapter's lock between its two uses: who waits for whom, what the waiter is told about the
// holder, the text when the wait runs out, and a wait ended from outside.
#include "common/adapter_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "tests/scoped_env.h"

namespace common::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AdapterLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("q7-adapter-lock-");
    ASSERT_FALSE(dir_.empty());
    runtime_.Set(dir_.string());
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  testing_support::ScopedEnv runtime_{"XDG_RUNTIME_DIR", std::nullopt};
};

TEST_F(AdapterLockTest, ChangesHoldItAloneAndRunsShareIt) {
  struct Case {
    AdapterUse held, wanted;
    std::optional<AdapterUse> waitsFor;  // what the waiter is told the holder does; none: no wait
    const char* error;                   // when the wait runs out
  };
  const Case cases[] = {
      {AdapterUse::Change, AdapterUse::Change, AdapterUse::Change,
       "EEPROM этого адаптера дольше 0 с меняет другой процесс ("},
      {AdapterUse::Change, AdapterUse::Programming, AdapterUse::Change,
       "EEPROM этого адаптера дольше 0 с меняет другой процесс ("},
      {AdapterUse::Programming, AdapterUse::Change, AdapterUse::Programming,
       "другой процесс дольше 0 с программирует через этот адаптер ("},
      {AdapterUse::Programming, AdapterUse::Programming, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.held)) + " " + std::to_string(static_cast<int>(c.wanted)));
    AdapterLock holder, waiter, elsewhere;
    std::string error;
    ASSERT_TRUE(holder.Acquire("bench:/a", c.held, {.limit = 0ms}, error)) << error;
    std::optional<AdapterUse> told;
    const AdapterLockWait wait{.limit = 50ms, .onWait = [&](AdapterUse use) { told = use; }};
    EXPECT_EQ(waiter.Acquire("bench:/a", c.wanted, wait, error), !c.waitsFor.has_value());
    EXPECT_EQ(told, c.waitsFor);
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    // Another adapter's lock is not this one.
    EXPECT_TRUE(elsewhere.Acquire("bench:/b", AdapterUse::Change, {.limit = 0ms}, error)) << error;
    holder.Release();
    if (!waiter.Held()) {
      EXPECT_TRUE(waiter.Acquire("bench:/a", c.wanted, {.limit = 0ms}, error)) << error;
    }
  }
}

TEST_F(AdapterLockTest, AStopEndsTheWaitWithoutAnError) {
  AdapterLock holder, waiter;
  std::string error;
  ASSERT_TRUE(holder.Acquire("k", AdapterUse::Change, {.limit = 0ms}, error)) << error;
  int asked = 0;
  const AdapterLockWait wait{.limit = 60s, .stop = [&] { return ++asked == 3; }};
  EXPECT_FALSE(waiter.Acquire("k", AdapterUse::Programming, wait, error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(waiter.Held());
}

}  // namespace
}  // namespace common::testing

// The adapter's change lock around the configurator's writes: every handler that changes the EEPROM waits
// while another holder has the lock of the same physical adapter, tells the front end once that it
// waits, and writes only when the lock is free; a lock folder that cannot be trusted stops the write with
// an error box.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "common/adapter_lock.h"
#include "tests/configurator/core/configurator_fixture.h"
#include "tests/scoped_env.h"

namespace configurator::testing {
namespace {

namespace fs = std::filesystem;
using common::AdapterLock;
using common::AdapterUse;

// Taken at once or not at all, as another process's change takes it.
const common::AdapterLockWait kNoWait{.limit = std::chrono::milliseconds(0)};

constexpr const char* kKey = "test:one-adapter";

// The recording fake, naming its adapter as a backend does.
class KeyedLibrary : public adapter::testing::LastCallDetail<adapter::testing::FakeAdapterLibrary> {
 public:
  std::string PhysicalAdapterKey(FT_HANDLE) override { return kKey; }
};

struct Handler {
  const char* name;
  std::function<void(Configurator&, MemoryFormView&)> run;
  const char* writeCall;  // the fake's record of the write
};

const Handler kHandlers[] = {
    {"EEPROM > Записать", [](Configurator& c, MemoryFormView&) { c.N2Click(); }, "FT_EE_Program"},
    {"EEPROM > Стереть", [](Configurator& c, MemoryFormView&) { c.N12Click(); }, "FT_EraseEE"},
    {"User Area > Записать",
     [](Configurator& c, MemoryFormView& v) {
       v.SetText("Memo1", "Quorin7Box");
       c.N4Click();
     },
     "FT_EE_UAWrite"},
    {"User Area > Очистить", [](Configurator& c, MemoryFormView&) { c.N5Click(); }, "FT_EE_UAWrite"},
};

class ChangeLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("q7-change-lock-");
    ASSERT_FALSE(dir_.empty());
    runtime_.Set(dir_.string());
  }
  void TearDown() override { fs::remove_all(dir_); }

  void OpenFirst() {
    library.deviceType = FT_DEVICE_BM;
    library.descriptor = SampleDescriptor();
    library.descriptions = {"Quorin7Box"};
    library.userArea.assign(32, 0);
    configurator.OnCreate();
    configurator.N11Click();
    dialogs.shown.clear();
    library.ClearCalls();
  }
  bool Wrote(const char* call) const {
    for (const auto& c : library.Calls()) {
      if (c.rfind(call, 0) == 0) return true;
    }
    return false;
  }

  fs::path dir_;
  testing_support::ScopedEnv runtime_{"XDG_RUNTIME_DIR", std::nullopt};
  KeyedLibrary library;
  MemoryFormView view;
  ScriptedDialogs dialogs;
  Configurator configurator{library, view, dialogs};
};

TEST_F(ChangeLockTest, EveryWriteWaitsForTheLockOfTheSameAdapter) {
  for (const Handler& h : kHandlers) {
    SCOPED_TRACE(h.name);
    OpenFirst();
    AdapterLock other;  // another process's change of the same adapter
    std::string error;
    ASSERT_TRUE(other.Acquire(kKey, AdapterUse::Change, kNoWait, error)) << error;

    std::promise<void> waiting;
    configurator.SetChangeLockWaitNotice([&waiting](AdapterUse) { waiting.set_value(); });
    std::thread handler([&] { h.run(configurator, view); });
    const bool told = waiting.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(told) << "the handler never waited for the lock";
    if (told) {
      EXPECT_FALSE(Wrote(h.writeCall)) << "written while another holder had the lock";
    }
    other.Release();
    handler.join();
    EXPECT_TRUE(Wrote(h.writeCall));
    EXPECT_TRUE(dialogs.shown.empty() || dialogs.shown.back().kind == BoxKind::Done);
    configurator.SetChangeLockWaitNotice({});
  }
}

// A lock of another adapter, or the lock held by this same form (the command line holds it around a whole
// read - write - write-back sequence), does not make a write wait.
TEST_F(ChangeLockTest, AnotherAdaptersLockOrTheFormsOwnDoesNotBlock) {
  OpenFirst();
  AdapterLock elsewhere;
  std::string error;
  ASSERT_TRUE(elsewhere.Acquire("test:another-adapter", AdapterUse::Change, kNoWait, error)) << error;
  ASSERT_TRUE(configurator.HoldChangeLock());
  for (const Handler& h : kHandlers) {
    SCOPED_TRACE(h.name);
    library.ClearCalls();
    h.run(configurator, view);
    EXPECT_TRUE(Wrote(h.writeCall));
  }
  configurator.ReleaseChangeLock();
  // Released for good: another holder gets it at once.
  AdapterLock next;
  EXPECT_TRUE(next.Acquire(kKey, AdapterUse::Change, kNoWait, error)) << error;
}

// A lock folder others could write into (or a link put in its place) is not used: the write stops with
// the reason, and nothing is written.
TEST_F(ChangeLockTest, AnUntrustedLockFolderStopsTheWrite) {
  struct Folder {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;
  };
  const Folder folders[] = {
      {"open to others",
       [](const fs::path& p) {
         fs::create_directory(p);
         ::chmod(p.c_str(), 0777);
       },
       "открыта другим"},
      {"a symbolic link",
       [this](const fs::path& p) {
         fs::create_directory(dir_ / "elsewhere");
         ::chmod((dir_ / "elsewhere").c_str(), 0700);
         fs::create_directory_symlink(dir_ / "elsewhere", p);
       },
       "не папка"},
  };
  for (const Folder& f : folders) {
    SCOPED_TRACE(f.name);
    const fs::path runtime = dir_ / f.name;
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    f.make(runtime / "quorin7box");
    runtime_.Set(runtime.string());
    for (const Handler& h : kHandlers) {
      SCOPED_TRACE(h.name);
      OpenFirst();
      h.run(configurator, view);
      EXPECT_FALSE(Wrote(h.writeCall));
      ASSERT_FALSE(dialogs.shown.empty());
      EXPECT_EQ(dialogs.shown.back().kind, BoxKind::Failure);
      EXPECT_EQ(dialogs.shown.back().text.rfind("EEPROM не изменена: папка блокировок не годится", 0), 0u)
          << dialogs.shown.back().text;
      EXPECT_NE(dialogs.shown.back().text.find(f.reason), std::string::npos) << dialogs.shown.back().text;
    }
  }
}

}  // namespace
}  // namespace configurator::testing

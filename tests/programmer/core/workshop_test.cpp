// The workshop on the simulated bench: runs on several adapters at once from images read once, a run
// past its time-out, a stop, an adapter refused at its open, and the run record's log line.
#include "programmer/core/workshop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "adapter/sim/bench_library.h"
#include "adapter/sim/board_model.h"
#include "adapter/sim/demo_bench.h"
#include "common/sha256.h"
#include "programmer/core/programmer.h"
#include "tests/programmer/core/temp_dir.h"

namespace programmer {
namespace {

namespace fs = std::filesystem;
namespace sim = adapter::sim;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

Bytes FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A progress window that shows nothing; it may ask for the stop at the first frame of a run.
class QuietProgress : public ProgressServices {
 public:
  explicit QuietProgress(std::atomic<bool>* stopAtFirstFrame) : stopAtFirstFrame_(stopAtFirstFrame) {}
  void SetPhaseText(const std::string&) override {}
  void SetRange(int, int) override {}
  void SetStep(int) override {}
  void StepIt() override {
    if (stopAtFirstFrame_ != nullptr) stopAtFirstFrame_->store(true);
  }
  void ShowError(const std::string&) override {}
  void RequestClose() override {}
  void WorkerEnded() override {}

 private:
  std::atomic<bool>* const stopAtFirstFrame_;
};

// The front end of the tests: records the error boxes and the notices, answers the stop as it is set.
class RecordingViews : public WorkshopViews {
 public:
  std::atomic<bool> stop{false};
  bool stopAtFirstFrame = false;
  std::vector<std::string> boxes;  // "<run> <text>"
  std::vector<std::size_t> progressMade;

  void ShowError(std::size_t run, const std::string& text, const std::string&) override {
    boxes.push_back(std::to_string(run) + " " + text);
  }
  std::shared_ptr<ProgressServices> RunProgress(std::size_t run, const WorkshopRun&) override {
    progressMade.push_back(run);
    return std::make_shared<QuietProgress>(stopAtFirstFrame ? &stop : nullptr);
  }
  void LockWait(std::size_t, const std::string&) override {}
  void Notice(std::size_t, const std::string&) override {}
  void WorkerNotCreated(std::size_t) override {}
  bool StopRequested() override { return stop.load(); }
};

class WorkshopTest : public ::testing::Test {
 protected:
  // A bench of `programmers` (0: the demo bench, whose adapter 1 carries no signature).
  void NewBench(int programmers, sim::BenchLibrary::PinDeviceFactory pins = nullptr) {
    std::string error;
    ASSERT_TRUE(sim::CreateDemoBench(bench.path(), {.programmers = programmers}, error)) << error;
    library = sim::OpenBench(bench.path(), error);
    ASSERT_NE(library, nullptr) << error;
    if (pins) library->SetPinDeviceFactory(std::move(pins));
  }
  // The images of the bench's demo files, read once.
  std::shared_ptr<ReadImages> DemoImages() const {
    auto images = std::make_shared<ReadImages>();
    images->programPath = bench.path() / sim::kDemoProgramFile;
    images->program = ReadImageFile(images->programPath, ImageKind::Program);
    images->dataPath = bench.path() / sim::kDemoDataFile;
    images->data = ReadImageFile(*images->dataPath, ImageKind::Data);
    return images;
  }
  WorkshopSettings Settings(std::shared_ptr<const ReadImages> images) const {
    WorkshopSettings settings;
    settings.images = std::move(images);
    return settings;
  }

  TempDir bench;
  std::unique_ptr<sim::BenchLibrary> library;
};

// Every run sends the bytes read before the round: the files are gone from the disk by then, and still
// each board holds the images, and each record carries them as sent, with the serial number the open read.
TEST_F(WorkshopTest, SeveralRunsGoTogetherOnImagesReadOnce) {
  ASSERT_NO_FATAL_FAILURE(NewBench(2));
  const Bytes program = FileBytes(bench.path() / sim::kDemoProgramFile);
  const Bytes data = FileBytes(bench.path() / sim::kDemoDataFile);
  const auto images = DemoImages();
  fs::remove(images->programPath);
  fs::remove(*images->dataPath);

  Workshop workshop(*library, Settings(images), {{0, "DLP USB232M 01", ""}, {1, "DLP USB232M 02", ""}});
  RecordingViews views;
  const std::vector<WorkshopRun> runs = workshop.RunRound(views);

  EXPECT_EQ(views.boxes, std::vector<std::string>{});
  Bytes sent = program;
  sent.insert(sent.end(), {0x3F, 0x00});
  ASSERT_EQ(runs.size(), 2u);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    const WorkshopRun& run = runs[i];
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.outcome, WorkshopOutcome::Completed);
    EXPECT_EQ(run.text, "завершено");
    EXPECT_EQ(run.adapter.serial, "DP00000" + std::to_string(i + 1));
    EXPECT_EQ(run.programSent, sent);
    EXPECT_EQ(run.dataSent, data);
    EXPECT_EQ(run.failure, std::nullopt);
    EXPECT_GT(run.end, run.start);
    const fs::path board = bench.path() / ("0" + std::to_string(i + 1) + "-dlp-usb232m");
    EXPECT_EQ(FileBytes(board / sim::kTargetProgramFile), sent);
    EXPECT_EQ(FileBytes(board / sim::kTargetDataFile), data);
  }
}

// The ways a round ends early: a board that never answers is given up at the time-out through the path of
// "Отмена"; a stop during the runs cancels every one of them; a stop before the round starts none.
TEST_F(WorkshopTest, TimeOutsAndStopsCancelTheRunsTheyConcern) {
  struct Case {
    const char* name;
    double timeout;
    bool stopAtFirstFrame, stopBefore;
    std::vector<WorkshopAdapter> adapters;
    WorkshopOutcome outcome;
    std::string text;
    bool started;
  };
  const std::vector<Case> cases = {
      {"time-out", 0.3, false, false, {{1, "", ""}}, WorkshopOutcome::TimedOut, "нет ответа за 0,3 с", true},
      {"stop during the runs",
       0,
       true,
       false,
       {{0, "", ""}, {1, "", ""}},
       WorkshopOutcome::Cancelled,
       "отменено",
       true},
      {"stop before the round",
       0,
       false,
       true,
       {{0, "", ""}, {1, "", ""}},
       WorkshopOutcome::Cancelled,
       "отменено",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With a time-out, the board of adapter 1 never answers.
    const bool dead = c.timeout > 0;
    ASSERT_NO_FATAL_FAILURE(NewBench(2, [dead](const sim::ChannelIdentity& id) {
      return std::make_unique<sim::ProgrammerBoard>(
          dead ? sim::BoardAck{sim::BoardAck::Mode::Dead, {}} : sim::BoardAck{}, id.channelDir);
    }));
    WorkshopSettings settings = Settings(DemoImages());
    settings.timeout = c.timeout;
    Workshop workshop(*library, std::move(settings), c.adapters);
    RecordingViews views;
    views.stopAtFirstFrame = c.stopAtFirstFrame;
    views.stop = c.stopBefore;
    const std::vector<WorkshopRun> runs = workshop.RunRound(views);
    ASSERT_EQ(runs.size(), c.adapters.size());
    for (const WorkshopRun& run : runs) {
      SCOPED_TRACE(run.adapter.position);
      EXPECT_EQ(run.started, c.started);
      EXPECT_EQ(run.outcome, c.outcome);
      EXPECT_EQ(run.text, c.text);
      // Programming mode was left on every board a run reached; no board was touched without a run.
      const fs::path status = bench.path() /
                              ("0" + std::to_string(run.adapter.position + 1) + "-dlp-usb232m") /
                              sim::kTargetStatusFile;
      EXPECT_EQ(fs::exists(status), c.started);
    }
    library.reset();
    fs::remove_all(bench.path());
  }
}

// An adapter without the programmer's signature is refused at its open with the window's box, and its
// run never starts; the others go on.
TEST_F(WorkshopTest, AnAdapterRefusedAtItsOpenIsAFailedRunWithItsBox) {
  ASSERT_NO_FATAL_FAILURE(NewBench(0));
  Workshop workshop(*library, Settings(DemoImages()), {{1, "DLP USB2232M A", ""}});
  RecordingViews views;
  const std::vector<WorkshopRun> runs = workshop.RunRound(views);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(runs[0].started);
  EXPECT_EQ(runs[0].outcome, WorkshopOutcome::Failed);
  EXPECT_EQ(runs[0].text, texts::kNotAProgrammer);
  EXPECT_EQ(views.boxes, std::vector<std::string>{"0 " + std::string(texts::kNotAProgrammer)});
  EXPECT_TRUE(views.progressMade.empty());
}

// The log line of a run: the hashes of the images as sent (null for one the run never reached), the
// outcome's name, the first failed call, the configuration word and the files as absolute paths.
TEST(RunRecordLineTest, CarriesTheRecordAndTheRoundsFields) {
  WorkshopRun completed;
  completed.adapter = {3, "DLP USB232M 03", "DP000003"};
  completed.started = true;
  completed.outcome = WorkshopOutcome::Completed;
  completed.text = "завершено";
  completed.startWall = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000123));
  completed.end = completed.start + std::chrono::milliseconds(2500);
  completed.programSent = Bytes(2050, 0x11);
  WorkshopRun failed = completed;
  failed.outcome = WorkshopOutcome::Failed;
  failed.programSent.reset();
  failed.failure = CallFailure{"FT_Write", FT_IO_ERROR, "stalled"};
  WorkshopRun notStarted = failed;
  notStarted.started = false;
  notStarted.programSent = Bytes(2050, 0x11);  // ignored: the run never started

  RunRecordFields fields;
  fields.round = 2;
  fields.program = "prog.bin";
  fields.osc = "rc";
  fields.startupDelay = false;
  fields.config = ConfigWord{0x00, 0x00};

  const std::string programHash = common::Sha256Hex(Bytes(2050, 0x11));
  const nlohmann::json writeFailure = {{"operation", "FT_Write"}, {"name", "FT_IO_ERROR"}, {"code", 4}};
  struct Case {
    const char* name;
    const WorkshopRun& run;
    nlohmann::json programSha, outcome, status;
  };
  const std::vector<Case> cases = {
      {"completed", completed, programHash, "completed", nullptr},
      {"failed before its first frame", failed, nullptr, "failed", writeFailure},
      {"not started", notStarted, nullptr, "failed", writeFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = RunRecordLine(c.run, fields);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const nlohmann::json record = nlohmann::json::parse(line);
    EXPECT_EQ(record["time"], "2023-11-14T22:13:20.123Z");
    EXPECT_EQ(record["round"], 2);
    EXPECT_EQ(record["adapter"], 3);
    EXPECT_EQ(record["serial"], "DP000003");
    EXPECT_EQ(record["program"], fs::absolute("prog.bin").string());
    EXPECT_EQ(record["data"], nullptr);
    EXPECT_EQ(record["program_sha256"], c.programSha);
    EXPECT_EQ(record["data_sha256"], nullptr);
    EXPECT_EQ(record["osc"], "rc");
    EXPECT_EQ(record["startup_delay"], false);
    EXPECT_EQ(record["config_word"], "0x0000");
    EXPECT_EQ(record["outcome"], c.outcome);
    EXPECT_EQ(record["duration_ms"], 2500);
    EXPECT_EQ(record["library_status"], c.status);
  }
}

}  // namespace
}  // namespace programmer

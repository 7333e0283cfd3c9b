// The programming sequence against the recording fake with a well-behaved or a dead board: the exact
// byte stream, the pauses, the reports to the progress window, and every way a run ends.
#include <gtest/gtest.h>

#include <mutex>

#include "programmer/core/programmer.h"
#include "tests/programmer/core/expected_stream.h"
#include "tests/programmer/core/protocol_fake.h"
#include "tests/programmer/core/temp_dir.h"
#include "tests/programmer/core/test_services.h"

namespace programmer {
namespace {

using testing::ExpectedRun;
using testing::Pattern;
using testing::ProtocolFake;
using testing::RecordingProgress;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

class SequenceTest : public ::testing::Test {
 protected:
  SequenceTest() {
    state.link.ProgrammerOpen = true;
    state.link.AdapterHandle = ProtocolFake::Handle();
    state.PauseHook = [this](int ms) {
      std::lock_guard<std::mutex> g(pausesMutex);
      pauses.push_back(ms);
      if (onPause) onPause(ms);
    };
    state.ProgressWindowOpen = true;
    programBytes = Pattern(2048, 1);
    dataBytes = Pattern(64, 99);
    state.images.ProgramFilePath = dir.Write("prog.bin", programBytes);
    state.images.DataFilePath = dir.Write("ee.bin", dataBytes);
    state.images.HaveProgramFile = true;
    state.images.Config = ConfigWord{0xF8, 0x01};
  }
  Bytes ProgramWithConfig() const {
    Bytes image = programBytes;
    image.push_back(state.images.Config.low);
    image.push_back(state.images.Config.high);
    return image;
  }
  std::vector<int> Pauses() {
    std::lock_guard<std::mutex> g(pausesMutex);
    return pauses;
  }
  // Cancel as "Отмена" does it: the flag, and no more reports to the window.
  void Cancel() {
    state.CancelRequested = true;
    state.ProgressWindowOpen = false;
  }

  TempDir dir;
  ProtocolFake fake;
  ProgrammerState state{fake};
  RecordingProgress progress;
  std::mutex pausesMutex;
  std::vector<int> pauses;
  std::function<void(int)> onPause;
  Bytes programBytes, dataBytes;
};

TEST_F(SequenceTest, RunWithoutDataImage) {
  RunProgramming(state, progress);
  const Bytes written = fake.Written();
  EXPECT_EQ(written.size(), 36910u);
  EXPECT_EQ(written, ExpectedRun(ProgramWithConfig(), {}));
  EXPECT_EQ(Pauses(), (std::vector<int>{100, 1000, 10, 1, 100}));
  EXPECT_EQ(progress.WithoutSteps(), (std::vector<std::string>{"phase память программ", "close"}));
  EXPECT_EQ(progress.Count("stepit"), 1025);
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Completed);
  EXPECT_TRUE(state.link.ProgrammerOpen);
}

TEST_F(SequenceTest, RunWithDataImage) {
  state.images.HaveDataFile = true;
  RunProgramming(state, progress);
  EXPECT_EQ(fake.Written(), ExpectedRun(ProgramWithConfig(), dataBytes));
  EXPECT_EQ(Pauses(), (std::vector<int>{100, 1000, 10, 1, 10, 1, 100}));
  EXPECT_EQ(progress.WithoutSteps(), (std::vector<std::string>{"phase память программ", "phase память данных",
                                                               "range 0 64", "step 1", "close"}));
  EXPECT_EQ(progress.Count("stepit"), 1025 + 64);
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Completed);
}

TEST_F(SequenceTest, WordFramesSendHighByteFirstMostSignificantBitFirst) {
  Bytes image(2048, 0xFF);
  image[0] = 0x12;
  image[1] = 0x34;
  state.images.ProgramFilePath = dir.Write("two.bin", Bytes{0x12, 0x34});
  RunProgramming(state, progress);
  const Bytes w = fake.Written();
  auto bitsOfFrame = [&](std::size_t frameStart) {
    std::string bits;
    for (int i = 0; i < 16; ++i) bits += w[frameStart + 2 + 2 * i + 1] == 0x0C ? '1' : '0';
    return bits;
  };
  const std::size_t first = 6;                   // after entry and erase
  const std::size_t config = first + 1024 * 36;  // the 1025th frame
  EXPECT_EQ(bitsOfFrame(first), "0011010000010010");
  EXPECT_EQ(bitsOfFrame(config), "0000000111111000");  // oscillator flag 1, option byte 0xF8
}

// Cancel at the points a run can notice it; each leaves with 0xFD, 100 ms, 0xFF and no message.
TEST_F(SequenceTest, CancelDuringEntryPause) {
  onPause = [this](int ms) {
    if (ms == 1000) Cancel();
  };
  RunProgramming(state, progress);
  EXPECT_EQ(fake.Written(), (Bytes{0xFD, 0xFC, 0xFD, 0xFF}));
  EXPECT_EQ(Pauses(), (std::vector<int>{100, 1000, 100}));
  EXPECT_TRUE(progress.Reports().empty());
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Cancelled);
}

TEST_F(SequenceTest, CancelWhileBitsAreClockedCompletesTheFrame) {
  // Write 6 + 36 * 5 + 10: in the middle of the bits of word frame 5.
  fake.onWrite = [this](std::size_t n, std::uint8_t) {
    if (n == 6 + 36 * 5 + 10) Cancel();
  };
  state.ProgressWindowOpen = true;
  RunProgramming(state, progress);
  const Bytes w = fake.Written();
  ASSERT_EQ(w.size(), 6u + 36 * 6 + 2);
  const Bytes expected = ExpectedRun(ProgramWithConfig(), {});
  EXPECT_TRUE(std::equal(w.begin(), w.end() - 2, expected.begin()));
  EXPECT_EQ(w[w.size() - 3], 0x1C);  // the frame's strobe rose before leaving
  EXPECT_EQ(Bytes(w.end() - 2, w.end()), (Bytes{0xFD, 0xFF}));
  EXPECT_EQ(Pauses().back(), 100);
  // Reports after the Cancel are dropped: five frames stepped, the interrupted one no more.
  EXPECT_EQ(progress.Count("stepit"), 5);
  EXPECT_EQ(progress.Count("close"), 0);
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Cancelled);
}

TEST_F(SequenceTest, CancelInAWaitOfADeadBoard) {
  fake.dead = true;  // no acknowledge ever: the run waits in the first erase frame
  fake.onRead = [this](std::size_t n) {
    if (n == 5000) Cancel();
  };
  RunProgramming(state, progress);
  EXPECT_EQ(fake.Written(), (Bytes{0xFD, 0xFC, 0x0C, 0xFD, 0xFF}));
  EXPECT_GE(fake.Reads(), 5000u);
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Cancelled);
}

TEST_F(SequenceTest, FailingPinReadsKeepTheWaitCancellable) {
  fake.failReads = true;
  fake.onRead = [this](std::size_t n) {
    if (n == 1000) Cancel();
  };
  RunProgramming(state, progress);
  EXPECT_EQ(fake.Written(), (Bytes{0xFD, 0xFC, 0x0C, 0xFD, 0xFF}));
}

TEST_F(SequenceTest, CancelDuringLastWordWithDataImageStopsInDataPhase) {
  state.images.HaveDataFile = true;
  fake.onWrite = [this](std::size_t n, std::uint8_t) {
    if (n == 6 + 36 * 1024 + 10) Cancel();
  };
  RunProgramming(state, progress);
  const Bytes w = fake.Written();
  const Bytes expected = ExpectedRun(ProgramWithConfig(), dataBytes);
  const std::size_t programEnd = 6 + 36 * 1025 + 2;  // through the end marker
  ASSERT_EQ(w.size(), programEnd + 2);
  EXPECT_TRUE(std::equal(w.begin(), w.begin() + programEnd, expected.begin()));
  EXPECT_EQ(Bytes(w.end() - 2, w.end()), (Bytes{0xFD, 0xFF}));
  EXPECT_EQ(Pauses(), (std::vector<int>{100, 1000, 10, 1, 10, 100}));
  EXPECT_EQ(progress.Count("phase память данных"), 0);
}

TEST_F(SequenceTest, CancelDuringLastWordWithoutDataImageCompletes) {
  fake.onWrite = [this](std::size_t n, std::uint8_t) {
    if (n == 6 + 36 * 1024 + 10) Cancel();
  };
  RunProgramming(state, progress);
  EXPECT_EQ(fake.Written(), ExpectedRun(ProgramWithConfig(), {}));
  EXPECT_EQ(progress.Count("close"), 0);  // the closing request found the window already closed
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Completed);
}

TEST_F(SequenceTest, CancelSetBeforeAWaitAbortsEvenWhenTheLevelIsThere) {
  state.CancelRequested = true;
  WaitReady(state);  // D6 is high: the level is there, the flag still ends the step
  EXPECT_FALSE(EnterProgrammingMode(state));
  EXPECT_EQ(fake.Written(), (Bytes{0xFD, 0xFC, 0xFD, 0xFF}));
}

TEST_F(SequenceTest, MissingProgramImageAfterErase) {
  state.images.ProgramFilePath = dir.path() / "deleted.bin";
  std::size_t writtenAtMessage = 0;
  progress.onReport = [&](const std::string& line) {
    if (line.rfind("error", 0) == 0) writtenAtMessage = fake.Written().size();
  };
  RunProgramming(state, progress);
  EXPECT_EQ(fake.Written(), (Bytes{0xFD, 0xFC, 0x0C, 0x1C, 0x0C, 0x1C, 0xFD, 0xFF}));
  EXPECT_EQ(writtenAtMessage, 6u);  // the box comes while the lines still hold their last state
  EXPECT_EQ(progress.Reports(), (std::vector<std::string>{"phase память программ",
                                                          std::string("error ") + texts::kFileNotFound}));
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::ImageError);
}

TEST_F(SequenceTest, MissingDataImageAfterProgramMemoryAndDataStart) {
  state.images.HaveDataFile = true;
  state.images.DataFilePath = dir.path() / "deleted.bin";
  RunProgramming(state, progress);
  const Bytes w = fake.Written();
  const std::size_t programEnd = 6 + 36 * 1025 + 2;
  ASSERT_EQ(w.size(), programEnd + 4 + 2);
  EXPECT_EQ(Bytes(w.begin() + programEnd, w.end()), (Bytes{0x08, 0x1C, 0x0C, 0x1C, 0xFD, 0xFF}));
  EXPECT_EQ(progress.WithoutSteps(),
            (std::vector<std::string>{"phase память программ", "phase память данных", "range 0 64", "step 1",
                                      std::string("error ") + texts::kFileNotFound}));
  EXPECT_EQ(progress.Count("close"), 0);
}

TEST_F(SequenceTest, IntelHexImageIsSentAsDecodedWords) {
  state.images.ProgramFilePath = dir.Write("blink.hex", ":0400000012345678E8\n:00000001FF\n");
  RunProgramming(state, progress);
  Bytes image(2048, 0xFF);
  image[0] = 0x12;
  image[1] = 0x34;
  image[2] = 0x56;
  image[3] = 0x78;
  image.push_back(0xF8);
  image.push_back(0x01);
  EXPECT_EQ(fake.Written(), ExpectedRun(image, {}));
}

TEST_F(SequenceTest, IntelHexBrokenAtRunTimeEndsLikeAMissingFile) {
  state.images.ProgramFilePath = dir.Write("blink.hex", ":0400000012345678E9\n:00000001FF\n");
  RunProgramming(state, progress);
  EXPECT_EQ(fake.Written(), (Bytes{0xFD, 0xFC, 0x0C, 0x1C, 0x0C, 0x1C, 0xFD, 0xFF}));
  const auto reports = progress.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[1].find("строка 1"), std::string::npos) << reports[1];
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::ImageError);
}

}  // namespace
}  // namespace programmer

// The programmer board model, driven directly with byte streams on a virtual clock: a correct run is
// taken into the target's memories with no violation, and each kind of wrong stream is caught.
#include "adapter/sim/board.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "adapter/sim/board_model.h"
#include "common/programmer_board.h"

namespace adapter::sim {
namespace {

using namespace std::chrono_literals;
using namespace common::board;

// One step of what the PC does: write a byte, pause, or wait for D6 high (ready) / low (acknowledged).
struct Step {
  enum Kind { Write, Pause, WaitReady, WaitAck } kind;
  int value = 0;  // the byte, or the milliseconds
};
using Script = std::vector<Step>;

// Writes a line value.
Step Lines(std::uint8_t value) { return {Step::Write, LinesByte(value)}; }

void Frame(Script& s, std::uint16_t value, int bits) {
  s.push_back({Step::WaitReady});
  s.push_back(Lines(kDataFrameStart));
  s.push_back(Lines(kLeadingBit));
  s.push_back({Step::WaitAck});
  for (int i = bits - 1; i >= 0; --i) {
    const bool b = ((value >> i) & 1) != 0;
    s.push_back(Lines(BitLines(b, false)));
    s.push_back(Lines(BitLines(b, true)));
  }
  s.push_back(Lines(kDataFrameClosing));
  s.push_back(Lines(kLinesAtRest));
}

// The correct run as the PC side drives it, with the places where cases cut or change it.
struct RunScript {
  Script steps;
  std::size_t eraseAck = 0;         // the wait for the first erase command's acknowledge
  std::vector<std::size_t> frames;  // where each frame begins (its wait for ready): words, then bytes
  std::size_t programEnd = 0;       // line value 2 of the program memory's end marker
  std::size_t dataStartAck = 0;     // the wait for the first data phase command's acknowledge
  std::size_t dataEnd = 0;          // line value 2 of the data memory's end marker
};

// Inside a frame that begins at `f`: the step that puts bit i (from the first sent) on the lines with
// the clock low; the clock-high step follows it. `CloseStep` is the strobe's rise (line value 7).
std::size_t BitStep(std::size_t f, int i) { return f + 4 + 2 * static_cast<std::size_t>(i); }
std::size_t CloseStep(std::size_t f, int bits) { return f + 5 + 2 * static_cast<std::size_t>(bits); }

RunScript CorrectRun(const std::vector<std::uint16_t>& words, const std::vector<std::uint8_t>& data) {
  RunScript r;
  Script& s = r.steps;
  s = {{Step::Write, kD1Low}, {Step::Pause, 100}, {Step::Write, kD0D1Low}, {Step::Pause, 1000},
       {Step::WaitReady},     {Step::Pause, 10},  Lines(kCommandHigh),     {Step::WaitAck},
       Lines(kLinesAtRest),   {Step::WaitReady},  Lines(kCommandHigh),     {Step::WaitAck},
       Lines(kLinesAtRest)};
  r.eraseAck = 7;
  for (auto w : words) {
    r.frames.push_back(s.size());
    Frame(s, w, kWordBits);
  }
  r.programEnd = s.size();
  s.insert(s.end(), {Lines(kCommandLow), {Step::Pause, 1}, Lines(kLinesAtRest)});
  if (!data.empty()) {
    s.insert(s.end(), {{Step::Pause, 10}, {Step::WaitReady}, Lines(kCommandLow)});
    r.dataStartAck = s.size();
    s.insert(s.end(), {{Step::WaitAck},
                       Lines(kLinesAtRest),
                       {Step::WaitReady},
                       Lines(kCommandHigh),
                       {Step::WaitAck},
                       Lines(kLinesAtRest)});
    for (auto b : data) {
      r.frames.push_back(s.size());
      Frame(s, b, kByteBits);
    }
    r.dataEnd = s.size();
    s.insert(s.end(), {Lines(kCommandLow), {Step::Pause, 1}, Lines(kLinesAtRest)});
  }
  s.insert(s.end(), {{Step::Write, kD1Low}, {Step::Pause, 100}, {Step::Write, kIdle}});
  return r;
}

// The steps before `at`, then the PC leaves programming mode as it does after a cancel.
Script CutAndLeave(const Script& s, std::size_t at) {
  Script cut(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(at));
  cut.insert(cut.end(), {{Step::Write, kD1Low}, {Step::Pause, 100}, {Step::Write, kIdle}});
  return cut;
}

// `base` with one change made to it.
Script Changed(Script base, const std::function<void(Script&)>& change) {
  change(base);
  return base;
}

Script PcRun(const std::vector<std::uint16_t>& words, const std::vector<std::uint8_t>& data) {
  return CorrectRun(words, data).steps;
}

std::vector<std::uint16_t> Words() {
  std::vector<std::uint16_t> words(1025);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(i * 40503u);
  words[1024] = 0x01F8;
  return words;
}
std::vector<std::uint8_t> DataBytes() {
  std::vector<std::uint8_t> data(64);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 5);
  return data;
}

// Plays a script on a virtual clock: each write takes 1 µs, a wait polls every µs (giving up after a
// virtual second, which counts as a hang).
struct Player {
  ProgrammerBoard& board;
  Clock::time_point t = Clock::time_point{} + 1h;
  bool hung = false;

  void Play(const Script& s) {
    for (const auto& step : s) {
      if (hung) return;
      switch (step.kind) {
        case Step::Write:
          board.PinsWritten(static_cast<std::uint8_t>(step.value), kDirectionMask, t);
          t += 1us;
          break;
        case Step::Pause:
          t += std::chrono::milliseconds(step.value);
          break;
        case Step::WaitReady:
        case Step::WaitAck: {
          const bool wantHigh = step.kind == Step::WaitReady;
          int polls = 0;
          while (((board.PinsRead(t) & kD6) != 0) != wantHigh) {
            t += 1us;
            if (++polls > 1'000'000) {
              hung = true;
              return;
            }
          }
          break;
        }
      }
    }
  }
};

class BoardTest : public ::testing::Test {
 protected:
  BoardTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "q7-board-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
  }
  ~BoardTest() override { std::filesystem::remove_all(dir); }
  // A board on an emptied folder (an erased chip, no verdict of an earlier case) after the PC has played
  // `script` on it.
  struct Played {
    std::unique_ptr<ProgrammerBoard> board;
    bool hung = false;
  };
  Played PlayOnFreshBoard(const Script& script, BoardAck ack) const {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto board = std::make_unique<ProgrammerBoard>(ack, dir);
    Player pc{*board};
    pc.Play(script);
    return {std::move(board), pc.hung};
  }
  nlohmann::json Status() const {
    std::ifstream in(dir / kTargetStatusFile);
    return nlohmann::json::parse(in);
  }
  std::vector<std::uint8_t> FileBytes(const char* name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::filesystem::path dir;
};

TEST_F(BoardTest, CompleteRunFillsMemoriesAndFiles) {
  for (bool withData : {false, true}) {
    SCOPED_TRACE(withData);
    ProgrammerBoard board(BoardAck{}, dir);
    Player pc{board};
    const auto words = Words();
    const auto data = withData ? DataBytes() : std::vector<std::uint8_t>{};
    pc.Play(PcRun(words, data));
    ASSERT_FALSE(pc.hung);
    EXPECT_EQ(board.Violations(), std::vector<std::string>{});
    EXPECT_EQ(board.RunState(), "completed");
    const auto memory = board.ProgramMemory();
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), words.begin()));
    EXPECT_EQ(board.ConfigurationWord(), 0x01F8);

    const auto programFile = FileBytes(kTargetProgramFile);
    ASSERT_EQ(programFile.size(), 2050u);
    for (std::size_t i = 0; i < 1025; ++i) {
      ASSERT_EQ(programFile[2 * i] | programFile[2 * i + 1] << 8, words[i]) << i;
    }
    const auto dataFile = FileBytes(kTargetDataFile);
    ASSERT_EQ(dataFile.size(), 64u);
    if (withData) {
      EXPECT_EQ(dataFile, data);
    }
    const auto status = Status();
    EXPECT_EQ(status["run"], "completed");
    EXPECT_EQ(status["violations"].size(), 0u);
    EXPECT_EQ(status["dataPhase"], withData);
  }
}

TEST_F(BoardTest, DelayedAnswersStillCompleteWhenThePcWaits) {
  ProgrammerBoard board(BoardAck{BoardAck::Mode::Delay, 250us}, dir);
  Player pc{board};
  pc.Play(PcRun(Words(), DataBytes()));
  ASSERT_FALSE(pc.hung);
  EXPECT_EQ(board.Violations(), std::vector<std::string>{});
  EXPECT_EQ(board.RunState(), "completed");
  EXPECT_EQ(board.DataMemory()[5], DataBytes()[5]);
}

TEST_F(BoardTest, MemoriesSurviveANewBoardOnTheSameFolder) {
  {
    ProgrammerBoard board(BoardAck{}, dir);
    Player pc{board};
    pc.Play(PcRun(Words(), DataBytes()));
  }
  ProgrammerBoard again(BoardAck{}, dir);
  EXPECT_EQ(again.ConfigurationWord(), 0x01F8);
  EXPECT_EQ(again.DataMemory()[63], DataBytes()[63]);
}

// A run writes only the target files whose content changes: the same image again leaves every file as it
// was (the same file, not a copy), while a file changed or removed outside the board since gets the
// target's content back.
TEST_F(BoardTest, ARunRewritesOnlyTheTargetFilesThatChange) {
  const auto inode = [this](const char* name) {
    struct stat st {};
    return ::stat((dir / name).c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  {
    ProgrammerBoard board(BoardAck{}, dir);
    Player pc{board};
    pc.Play(PcRun(Words(), DataBytes()));
  }
  const ino_t program = inode(kTargetProgramFile), data = inode(kTargetDataFile),
              status = inode(kTargetStatusFile);
  ASSERT_NE(program, ino_t{0});
  {
    ProgrammerBoard board(BoardAck{}, dir);
    Player pc{board};
    pc.Play(PcRun(Words(), DataBytes()));
    EXPECT_EQ(board.RunState(), "completed");
  }
  EXPECT_EQ(inode(kTargetProgramFile), program);
  EXPECT_EQ(inode(kTargetDataFile), data);
  EXPECT_EQ(inode(kTargetStatusFile), status);

  // Changed and removed behind the board's back, while one board keeps the target in memory.
  ProgrammerBoard board(BoardAck{}, dir);
  std::ofstream(dir / kTargetDataFile, std::ios::binary | std::ios::trunc) << std::string(64, '\x11');
  std::filesystem::remove(dir / kTargetStatusFile);
  const auto programBefore = FileBytes(kTargetProgramFile);
  Player pc{board};
  pc.Play(PcRun(Words(), {}));
  EXPECT_EQ(inode(kTargetProgramFile), program);
  EXPECT_EQ(FileBytes(kTargetProgramFile), programBefore);
  const auto memory = board.DataMemory();
  EXPECT_EQ(FileBytes(kTargetDataFile), std::vector<std::uint8_t>(memory.begin(), memory.end()));
  EXPECT_EQ(FileBytes(kTargetDataFile), DataBytes());
  EXPECT_EQ(Status()["run"], "completed");
}

// Each wrong stream, made from a correct one, and a piece of the violation it must cause.
TEST_F(BoardTest, WrongStreamsAreCaught) {
  const Script good = PcRun(Words(), DataBytes());
  auto firstWordBit = [&](const Script& s) {  // index of the first data bit write of word frame 0
    std::size_t i = 0;
    int writes = 0;
    for (; i < s.size(); ++i) {
      if (s[i].kind == Step::Write && ++writes == 6 + 3) break;  // entry 2, erase 4, start 2, then the bit
    }
    return i;
  };
  struct Case {
    std::string name;
    Script script;
    std::string expect;
    BoardAck ack = {};
  };
  const Script noData = PcRun(Words(), {});
  const std::size_t bit = firstWordBit(good);
  const std::vector<Case> cases = {
      {"word of 15 bits", Changed(good, [&](Script& s) { s.erase(s.begin() + bit, s.begin() + bit + 2); }),
       "frame of 15 bits"},
      {"bit changed while clock high",
       Changed(good,
               [&](Script& s) {
                 s.insert(s.begin() + bit + 2, {Step::Write, s[bit + 1].value ^ kD2});
               }),
       "changed while the clock was high"},
      // The clock then rises with the data line changing.
      {"data and clock change together", Changed(good, [&](Script& s) { s[bit].value ^= kD2; }),
       "together with the rising clock edge"},
      {"frame before programming mode", Script{Lines(kLinesAtRest), Lines(kDataFrameStart)},
       "outside programming mode"},
      {"words after the configuration word",
       [] {
         auto words = Words();
         words.push_back(0x1234);
         return PcRun(words, {});
       }(),
       "word after the configuration word"},
      {"too few words", PcRun(std::vector<std::uint16_t>(1000, 0), {}), "after 1000 words"},
      {"words after the end marker",
       Changed(noData,
               [](Script& s) {
                 Script extra;
                 Frame(extra, 0x55, kWordBits);
                 s.insert(s.end() - 3, extra.begin(), extra.end());
               }),
       "after the end marker"},
      {"D0 and D1 together", Changed(good, [](Script& s) { s.erase(s.begin(), s.begin() + 2); }),
       "D0 and D1 fell together"},
      {"short entry step", Changed(good, [](Script& s) { s[1].value = 20; }), "at least 100 ms"},
      {"no settling before the erase", Changed(good, [](Script& s) { s[3].value = 100; }),
       "at least 1000 ms"},
      {"end marker without its pause", Changed(noData, [](Script& s) { s.erase(s.end() - 5); }),
       "end marker held less than 1 ms"},
      {"leaving with D1 and D0 together",
       Changed(noData, [](Script& s) { s.erase(s.end() - 3, s.end() - 1); }), "rose together"},
      {"one erase command only", Changed(good, [](Script& s) { s.erase(s.begin() + 9, s.begin() + 13); }),
       "word frame before the erase"},
      {"frame closed with the data line low",
       Changed(PcRun(std::vector<std::uint16_t>(1025, 0x0000), {}),
               [](Script& s) {
                 // Drop the closing line value after the last bit of word frame 0.
                 int writes = 0;
                 for (std::size_t i = 0; i < s.size(); ++i) {
                   if (s[i].kind == Step::Write && ++writes == 6 + 2 + 32 + 1) {
                     s.erase(s.begin() + i);
                     break;
                   }
                 }
               }),
       "closed with the data line low"},
      {"no wait for ready",
       Changed(
           good,
           [](Script& s) { std::erase_if(s, [](const Step& st) { return st.kind == Step::WaitReady; }); }),
       "before the board was ready", BoardAck{BoardAck::Mode::Delay, 50us}},
      {"no wait for the acknowledge",
       Changed(good,
               [](Script& s) { std::erase_if(s, [](const Step& st) { return st.kind == Step::WaitAck; }); }),
       "before the frame was acknowledged", BoardAck{BoardAck::Mode::Delay, 50us}},
      {"data phase without its pause",
       Changed(good,
               [](Script& s) {
                 const std::size_t end = 13 + 1025 * 38 + 3;
                 EXPECT_EQ(s[end].kind, Step::Pause);
                 s.erase(s.begin() + end);
               }),
       "at least 10 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Played played = PlayOnFreshBoard(c.script, c.ack);
    ProgrammerBoard& board = *played.board;
    board.Detached();
    const auto violations = board.Violations();
    const bool found = std::any_of(violations.begin(), violations.end(), [&](const std::string& v) {
      return v.find(c.expect) != std::string::npos;
    });
    EXPECT_TRUE(found) << "violations: " << nlohmann::json(violations).dump(1);
    EXPECT_EQ(Status()["violations"], nlohmann::json(violations));
  }
}

TEST_F(BoardTest, CancelledRunIsAbandonedWithoutViolation) {
  ProgrammerBoard board(BoardAck{}, dir);
  Player pc{board};
  Script s = PcRun(Words(), {});
  s.resize(13 + 38 * 10);  // ten words, then the PC leaves at a wait
  s.insert(s.end(), {{Step::WaitReady}, {Step::Write, kD1Low}, {Step::Pause, 100}, {Step::Write, kIdle}});
  pc.Play(s);
  EXPECT_EQ(board.RunState(), "abandoned");
  EXPECT_EQ(board.Violations(), std::vector<std::string>{});
  EXPECT_EQ(board.ProgramMemory()[9], Words()[9]);
  EXPECT_EQ(board.ProgramMemory()[10], 0xFFFF);  // erased, never written
  EXPECT_EQ(Status()["run"], "abandoned");
}

// The verdict in target-status.json. Each case changes the correct run in one place and must leave exactly
// the violations listed: none for the correct run and for the exits a cancel makes at the PC's waits (a
// frame may then be open, but no bit of it has been sent).
TEST_F(BoardTest, VerdictNamesEachDepartureExactly) {
  const RunScript run = CorrectRun(Words(), DataBytes());
  const RunScript noData = CorrectRun(Words(), {});
  const std::size_t word10 = run.frames[10];
  const std::size_t byte3 = run.frames[ProgrammerBoard::kWordFrames + 3];
  auto changed = [&](const std::function<void(Script&)>& change) { return Changed(run.steps, change); };
  const std::string d7 = "D7 high in a line value; in programming mode D7 stays low until leaving";
  const std::string closing = "; a frame is closed with D2, D3 and D4 high";
  const BoardAck slowToReady{BoardAck::Mode::Delay, 1500ms};
  struct Case {
    std::string name;
    Script script;
    std::vector<std::string> violations;
    std::string runState = "abandoned";
    BoardAck ack = {};
  };
  const std::vector<Case> cases = {
      {"correct run", run.steps, {}, "completed"},
      {"cancel at the wait before a word frame", CutAndLeave(run.steps, word10), {}},
      {"cancel while a word frame waits for its acknowledge", CutAndLeave(run.steps, word10 + 3), {}},
      {"cancel while an erase command waits for its acknowledge", CutAndLeave(run.steps, run.eraseAck), {}},
      {"cancel while a data phase command waits", CutAndLeave(run.steps, run.dataStartAck), {}},
      // Left after the end of the program memory: to the board a run without a data image.
      {"cancel at the data phase's first wait", CutAndLeave(run.steps, run.programEnd + 4), {}, "completed"},

      {"D7 high on the first erase command",
       changed([&](Script& s) { s[run.eraseAck - 1].value |= kD7; }),
       {"before the erase: " + d7},
       "completed"},
      {"D7 high on one clock edge of a byte frame",
       changed([&](Script& s) { s[BitStep(byte3, 2) + 1].value |= kD7; }),
       {"byte frame 3: " + d7},
       "completed"},
      {"D7 high on every line value (reported once while it stays high)",
       changed([&](Script& s) {
         for (auto& step : s) {
           if (step.kind == Step::Write && (step.value & kD7) == 0) step.value |= kD7;  // the line values
         }
       }),
       {"before the erase: " + d7},
       "completed"},
      {"D7 back high between frames, nothing else changed",
       changed([&](Script& s) {
         s.insert(s.begin() + static_cast<std::ptrdiff_t>(word10),
                  {Step::Write, LinesByte(kLinesAtRest) | kD7});
       }),
       {"word frame 10: " + d7},
       "completed"},

      {"no pause before the erase",
       changed([&](Script& s) { s.erase(s.begin() + 5); }),
       {"before the erase: first command 0 ms after the board was ready; at least 10 ms needed"},
       "completed"},
      {"9 ms before the erase",
       changed([&](Script& s) { s[5].value = 9; }),
       {"before the erase: first command 9 ms after the board was ready; at least 10 ms needed"},
       "completed"},
      {"board slow to get ready, erase 10 ms after it",
       CutAndLeave(run.steps, run.eraseAck),
       {},
       "abandoned",
       slowToReady},
      {"board slow to get ready, the 10 ms spent before its ready",
       [&] {
         Script s = CutAndLeave(run.steps, run.eraseAck);
         s[3].value = 1010;
         s.erase(s.begin() + 5);
         return s;
       }(),
       {"before the erase: first command 0 ms after the board was ready; at least 10 ms needed"},
       "abandoned",
       slowToReady},

      {"word frame closed with the clock falling",
       changed([&](Script& s) { s[CloseStep(word10, 16)].value = kD4 | kD2; }),
       {"word frame 10: strobe rose with the clock low" + closing},
       "completed"},
      {"byte frame closed with the data line falling",
       changed([&](Script& s) { s[CloseStep(byte3, 8)].value = kD4 | kD3; }),
       {"byte frame 3: strobe rose with the data line low" + closing},
       "completed"},
      {"erase command closed with the clock falling",
       changed([&](Script& s) { s[run.eraseAck + 1].value = kD4 | kD2; }),
       {"before the erase: strobe rose with the clock low" + closing},
       "completed"},
      {"end marker closed with the data line low",
       changed([&](Script& s) { s[run.programEnd + 2].value = kD4 | kD3; }),
       {"word frame 1025: strobe rose with the data line low" + closing},
       "completed"},

      {"leave after 5 bits of a word frame",
       CutAndLeave(run.steps, BitStep(word10, 5)),
       {"word frame 10: programming mode left in the middle of a frame, after 5 of 16 bits"}},
      {"leave after the last bit of a byte frame, before it is closed",
       CutAndLeave(run.steps, CloseStep(byte3, 8) - 1),
       {"byte frame 3: programming mode left in the middle of a frame, after 8 of 8 bits"}},
      {"leave before a frame's leading bit",
       CutAndLeave(run.steps, word10 + 2),
       {"word frame 10: programming mode left in the middle of a frame, before its leading bit"}},

      {"leave after 1025 words without the end marker",
       CutAndLeave(noData.steps, noData.programEnd),
       {"word frame 1025: programming mode left after all 1025 words without the end marker"}},
      {"leave while the end marker is held",
       CutAndLeave(noData.steps, noData.programEnd + 2),
       {"word frame 1025: programming mode left after all 1025 words without the end marker"}},
      {"leave after 64 bytes without the end marker",
       CutAndLeave(run.steps, run.dataEnd),
       {"byte frame 64: programming mode left after all 64 bytes without the end marker"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Played played = PlayOnFreshBoard(c.script, c.ack);
    ASSERT_FALSE(played.hung);
    const ProgrammerBoard& board = *played.board;
    EXPECT_EQ(board.Violations(), c.violations);
    EXPECT_EQ(board.RunState(), c.runState);
    const auto status = Status();
    EXPECT_EQ(status["violations"], nlohmann::json(c.violations));
    EXPECT_EQ(status["run"], c.runState);
  }
}

TEST_F(BoardTest, DeadAndStuckLowBoardsNeverLetTheRunOn) {
  {
    ProgrammerBoard board(BoardAck{BoardAck::Mode::Dead, {}}, dir);
    Player pc{board};
    pc.Play(PcRun(Words(), {}));
    EXPECT_TRUE(pc.hung);  // no acknowledge of the first erase command
    EXPECT_NE(board.PinsRead(pc.t) & kD6, 0);
  }
  {
    ProgrammerBoard board(BoardAck{BoardAck::Mode::StuckLow, {}}, dir);
    Player pc{board};
    pc.Play(PcRun(Words(), {}));
    EXPECT_TRUE(pc.hung);  // never ready after the entry
    EXPECT_EQ(board.PinsRead(pc.t) & kD6, 0);
  }
}

TEST_F(BoardTest, ConfigurationIsCheckedStrictly) {
  struct Case {
    const char* json;
    bool ok;
  };
  const std::vector<Case> cases = {
      {R"({})", true},
      {R"({"ack": "instant"})", true},
      {R"({"ack": "delay", "frameDelayUs": 40})", true},
      {R"({"ack": "dead"})", true},
      {R"({"ack": "stuck-low"})", true},
      {R"({"ack": "delay"})", false},
      {R"({"ack": "instant", "frameDelayUs": 4})", false},
      {R"({"ack": "slow"})", false},
      {R"({"ack": 1})", false},
      {R"({"ack": "delay", "frameDelayUs": -3})", false},
      {R"({"acknowledge": "instant"})", false},
      {R"("instant")", false},
  };
  for (const auto& c : cases) {
    std::string error;
    auto board = CreateBoard(nlohmann::json::parse(c.json), dir, error);
    EXPECT_EQ(board != nullptr, c.ok) << c.json << " " << error;
    EXPECT_EQ(error.empty(), c.ok) << c.json;
  }
}

}  // namespace
}  // namespace adapter::sim

// The programmer board model, driven directly with byte streams on a virtual clock: a correct run is
// taken into the target's memories with no violation, and each kind of wrong stream is caught.
#include "adapter/sim/board.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "adapter/sim/board_model.h"

namespace adapter::sim {
namespace {

using namespace std::chrono_literals;

// One step of what the PC does: write a byte, pause, or wait for D6 high (ready) / low (acknowledged).
struct Step {
  // The waits carry no value, so they are written with the kind alone.
  enum Kind { Write, Pause, WaitReady, WaitAck } kind;
  int value = 0;  // the byte, or the milliseconds
};
using Script = std::vector<Step>;

// Appends one frame, highest bit first. It takes 6 + 2 * bits steps, 38 for a word and 22 for a
// data byte; the tests below find their places in a script by these lengths.
void Frame(Script& s, std::uint16_t value, int bits) {
  s.push_back({Step::WaitReady});
  s.push_back({Step::Write, 0x04});
  s.push_back({Step::Write, 0x0C});
  s.push_back({Step::WaitAck});
  for (int i = bits - 1; i >= 0; --i) {
    const int b = (value >> i) & 1;
    // The data line is bit 2 and the clock is bit 3. The data level is put out with the clock low
    // and repeated with it high, so it is settled before the rising edge: a 0 gives 0x00, 0x08 and
    // a 1 gives 0x04, 0x0C.
    s.push_back({Step::Write, b * 4});
    s.push_back({Step::Write, b * 4 + 8});
  }
  // Raises the data line before the frame is closed. After a last bit of 0 this changes the line
  // while the clock is high, which the board accepts here, once all bits are in.
  s.push_back({Step::Write, 0x0C});
  s.push_back({Step::Write, 0x1C});
}

// The whole run as the PC side drives it.
Script PcRun(const std::vector<std::uint16_t>& words, const std::vector<std::uint8_t>& data) {
  // These 13 steps are the entry (D1 falls, then D0 100 ms later), the settling second and two
  // erase commands. Tests change them by index: 1 is the entry pause, 3 the settling pause, and 9
  // to 12 the second erase command.
  Script s = {{Step::Write, 0xFD}, {Step::Pause, 100}, {Step::Write, 0xFC}, {Step::Pause, 1000},
              {Step::WaitReady},   {Step::Pause, 10},  {Step::Write, 0x0C}, {Step::WaitAck},
              {Step::Write, 0x1C}, {Step::WaitReady},  {Step::Write, 0x0C}, {Step::WaitAck},
              {Step::Write, 0x1C}};
  for (auto w : words) Frame(s, w, 16);
  // The end marker is three steps long: the data line is low with the clock high for 1 ms, and no
  // bits are sent.
  s.insert(s.end(), {{Step::Write, 0x08}, {Step::Pause, 1}, {Step::Write, 0x1C}});
  // Without data the whole phase is left out, its opening commands and its end marker included.
  if (!data.empty()) {
    s.insert(s.end(), {{Step::Pause, 10},
                       {Step::WaitReady},
                       {Step::Write, 0x08},
                       {Step::WaitAck},
                       {Step::Write, 0x1C},
                       {Step::WaitReady},
                       {Step::Write, 0x0C},
                       {Step::WaitAck},
                       {Step::Write, 0x1C}});
    for (auto b : data) Frame(s, b, 8);
    s.insert(s.end(), {{Step::Write, 0x08}, {Step::Pause, 1}, {Step::Write, 0x1C}});
  }
  // D0 rises first and D1 follows 100 ms later. These are the last three steps of every script, so
  // tests reach them, and the end marker before them, from the end.
  s.insert(s.end(), {{Step::Write, 0xFD}, {Step::Pause, 100}, {Step::Write, 0xFF}});
  return s;
}

// 1024 program words and then the configuration word. The odd factor keeps the program words
// distinct after the cut to 16 bits, so a shifted or swapped word shows: word 1 is 0x9E37 and word
// 2 is 0x3C6E.
std::vector<std::uint16_t> Words() {
  std::vector<std::uint16_t> words(1025);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(i * 40503u);
  words[1024] = 0x01F8;
  return words;
}
std::vector<std::uint8_t> DataBytes() {
  std::vector<std::uint8_t> data(64);
  // Distinct for all 64 places, again by an odd factor: byte 5 is 190, and byte 7 is 264 cut to 8.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 5);
  return data;
}

// Plays a script on a virtual clock: each write takes 1 µs, a wait polls every µs (giving up after a
// virtual second, which counts as a hang).
struct Player {
  ProgrammerBoard& board;
  // The time stays where the script stopped, so a test can read the pins at pc.t after Play.
  Clock::time_point t = Clock::time_point{} + 1h;
  bool hung = false;

  void Play(const Script& s) {
    for (const auto& step : s) {
      if (hung) return;
      switch (step.kind) {
        case Step::Write:
          // The bits of 0x9F leave out 0x40, the line on which the waits below read the board's
          // answer. The board sees the write at t, before the microsecond is added.
          board.PinsWritten(static_cast<std::uint8_t>(step.value), 0x9F, t);
          t += 1us;
          break;
        case Step::Pause:
          t += std::chrono::milliseconds(step.value);
          break;
        case Step::WaitReady:
        case Step::WaitAck: {
          const bool wantHigh = step.kind == Step::WaitReady;
          int polls = 0;
          // A level that is already right costs no time. Otherwise the virtual clock moves on with
          // each poll, which is what lets a delayed answer fall due.
          while (((board.PinsRead(t) & 0x40) != 0) != wantHigh) {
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
    // mkdtemp replaces the X's in place, so it needs a writable string of its own.
    std::string pattern = (std::filesystem::temp_directory_path() / "q7-board-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
  }
  ~BoardTest() override { std::filesystem::remove_all(dir); }
  // Reads the file anew on each call; a missing or malformed file throws out of parse and fails
  // the test.
  nlohmann::json Status() const {
    std::ifstream in(dir / kTargetStatusFile);
    return nlohmann::json::parse(in);
  }
  // A missing file gives an empty vector, so callers check the size before they index.
  std::vector<std::uint8_t> FileBytes(const char* name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::filesystem::path dir;
};

TEST_F(BoardTest, CompleteRunFillsMemoriesAndFiles) {
  // Both passes use the same folder, so the second board starts on the files the first one left.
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
    // The length compared is that of the memory, so the configuration word at the end of the list
    // is checked separately.
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), words.begin()));
    EXPECT_EQ(board.ConfigurationWord(), 0x01F8);

    const auto programFile = FileBytes(kTargetProgramFile);
    ASSERT_EQ(programFile.size(), 2050u);
    for (std::size_t i = 0; i < 1025; ++i) {
      // Words are stored low byte first: word 1, 0x9E37, is the bytes 0x37, 0x9E.
      ASSERT_EQ(programFile[2 * i] | programFile[2 * i + 1] << 8, words[i]) << i;
    }
    const auto dataFile = FileBytes(kTargetDataFile);
    // The data file has its full size even when the run had no data phase; only its contents are
    // then left unchecked.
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

// Each delayed answer costs the player some hundreds of polls, far below its limit of a million.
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
    // This board is destroyed at the end of the block, before the next one opens the folder. The
    // second board plays no script, so what it holds can only come from the files.
    ProgrammerBoard board(BoardAck{}, dir);
    Player pc{board};
    pc.Play(PcRun(Words(), DataBytes()));
  }
  ProgrammerBoard again(BoardAck{}, dir);
  EXPECT_EQ(again.ConfigurationWord(), 0x01F8);
  EXPECT_EQ(again.DataMemory()[63], DataBytes()[63]);
}

// Each wrong stream, made from a correct one, and a piece of the violation it must cause.
TEST_F(BoardTest, WrongStreamsAreCaught) {
  const Script good = PcRun(Words(), DataBytes());
  // Counts writes, not steps, so the waits and pauses in between do not matter. In the correct
  // script the result is 17: 13 opening steps, then the four that start the frame.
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
    std::function<Script()> make;
    std::string expect;
    // Cases that leave this out run on a board with default answers; only the missing waits need a
    // slow one.
    BoardAck ack = {};
  };
  const std::vector<Case> cases = {
      {"word of 15 bits",
       [&] {
         Script s = good;
         const auto i = firstWordBit(s);
         // A bit is two writes, so both go; removing one alone would upset the clock instead of
         // the length.
         s.erase(s.begin() + i, s.begin() + i + 2);
         return s;
       },
       "frame of 15 bits"},
      {"bit changed while clock high",
       [&] {
         Script s = good;
         const auto i = firstWordBit(s);
         // Word 0 is all zeros, so the step before is 0x08 and the inserted one 0x0C: the data
         // line flips while the clock stays high.
         s.insert(s.begin() + i + 2, {Step::Write, (s[i + 1].value ^ 0x04)});
         return s;
       },
       "changed while the clock was high"},
      {"data and clock change together",
       [&] {
         Script s = good;
         s[firstWordBit(s)].value ^= 0x04;  // the clock then rises with the data line changing
         return s;
       },
       "together with the rising clock edge"},
      {"frame before programming mode",
       [&] {
         return Script{{Step::Write, 0x1C}, {Step::Write, 0x04}};
       },
       "outside programming mode"},
      {"words after the configuration word",
       [&] {
         auto words = Words();
         words.push_back(0x1234);
         return PcRun(words, {});
       },
       "word after the configuration word"},
      {"too few words", [&] { return PcRun(std::vector<std::uint16_t>(1000, 0), {}); }, "after 1000 words"},
      {"words after the end marker",
       [&] {
         Script s = PcRun(Words(), {});
         Script extra;
         Frame(extra, 0x55, 16);
         // Three steps from the end is the first leaving step, so the extra frame comes after the
         // end marker but still in programming mode.
         s.insert(s.end() - 3, extra.begin(), extra.end());
         return s;
       },
       "after the end marker"},
      {"D0 and D1 together",
       [&] {
         Script s = good;
         // Without the first write and its pause the script opens with 0xFC, which pulls both
         // lines low at once.
         s.erase(s.begin(), s.begin() + 2);
         return s;
       },
       "D0 and D1 fell together"},
      {"short entry step",
       [&] {
         Script s = good;
         s[1].value = 20;
         return s;
       },
       "at least 100 ms"},
      {"no settling before the erase",
       [&] {
         Script s = good;
         s[3].value = 100;
         return s;
       },
       "at least 1000 ms"},
      {"end marker without its pause",
       [&] {
         Script s = PcRun(Words(), {});
         // Five steps from the end is the marker's 1 ms pause; without it the marker lasts just
         // the microsecond of its own write.
         s.erase(s.end() - 5);
         return s;
       },
       "end marker held less than 1 ms"},
      {"leaving with D1 and D0 together",
       [&] {
         Script s = PcRun(Words(), {});
         // Removes 0xFD and its pause, so the pins go from 0x1C straight to 0xFF.
         s.erase(s.end() - 3, s.end() - 1);
         return s;
       },
       "rose together"},
      {"one erase command only",
       [&] {
         Script s = good;
         s.erase(s.begin() + 9, s.begin() + 13);
         return s;
       },
       "word frame before the erase"},
      {"frame closed with the data line low",
       [&] {
         Script s;
         // Zero words end on a 0 bit, so without the extra write the data line is still low when
         // the frame closes. After a 1 bit it would be high and the missing write would not show.
         std::vector<std::uint16_t> words(1025, 0x0000);
         s = PcRun(words, {});
         // Drop the 0x0C after the last bit of word frame 0.
         int writes = 0;
         for (std::size_t i = 0; i < s.size(); ++i) {
           if (s[i].kind == Step::Write && ++writes == 6 + 2 + 32 + 1) {
             s.erase(s.begin() + i);
             break;
           }
         }
         return s;
       },
       "closed with the data line low"},
      {"no wait for ready",
       [&] {
         Script s = good;
         // The next write then comes a microsecond later, well inside the 50 µs delay. A board
         // that answers at once would be ready and hide the mistake.
         std::erase_if(s, [](const Step& st) { return st.kind == Step::WaitReady; });
         return s;
       },
       "before the board was ready", BoardAck{BoardAck::Mode::Delay, 50us}},
      {"no wait for the acknowledge",
       [&] {
         Script s = good;
         std::erase_if(s, [](const Step& st) { return st.kind == Step::WaitAck; });
         return s;
       },
       "before the frame was acknowledged", BoardAck{BoardAck::Mode::Delay, 50us}},
      {"data phase without its pause",
       [&] {
         Script s = good;
         // Opening, 1025 word frames and end marker: 13 + 38950 + 3 = 38966, the first step of the
         // data phase. The check on the next line reports it if the script's layout has moved.
         const std::size_t end = 13 + 1025 * 38 + 3;
         EXPECT_EQ(s[end].kind, Step::Pause);
         s.erase(s.begin() + end);
         return s;
       },
       "at least 10 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The board keeps its memories and status in the folder, so each case starts with an empty
    // one.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ProgrammerBoard board(c.ack, dir);
    Player pc{board};
    // A wrong stream may leave the player waiting for an answer that never comes, so a hang is not
    // counted as a failure here.
    pc.Play(c.make());
    board.Detached();
    const auto violations = board.Violations();
    // One matching entry is enough, since a single mistake may lead to further violations.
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
  // Cuts after 393 steps, exactly between two frames, so no half-sent word is left behind.
  s.resize(13 + 38 * 10);  // ten words, then the PC leaves at a wait
  s.insert(s.end(), {{Step::WaitReady}, {Step::Write, 0xFD}, {Step::Pause, 100}, {Step::Write, 0xFF}});
  pc.Play(s);
  EXPECT_EQ(board.RunState(), "abandoned");
  EXPECT_EQ(board.Violations(), std::vector<std::string>{});
  EXPECT_EQ(board.ProgramMemory()[9], Words()[9]);
  EXPECT_EQ(board.ProgramMemory()[10], 0xFFFF);  // erased, never written
  EXPECT_EQ(Status()["run"], "abandoned");
}

TEST_F(BoardTest, DeadAndStuckLowBoardsNeverLetTheRunOn) {
  {
    ProgrammerBoard board(BoardAck{BoardAck::Mode::Dead, {}}, dir);
    Player pc{board};
    pc.Play(PcRun(Words(), {}));
    // A dead board reads as ready but never pulls the line low, so the player stops at its first
    // wait for an acknowledge.
    EXPECT_TRUE(pc.hung);  // no acknowledge of the first erase command
    EXPECT_NE(board.PinsRead(pc.t) & 0x40, 0);
  }
  {
    ProgrammerBoard board(BoardAck{BoardAck::Mode::StuckLow, {}}, dir);
    Player pc{board};
    pc.Play(PcRun(Words(), {}));
    EXPECT_TRUE(pc.hung);  // never ready after the entry
    EXPECT_EQ(board.PinsRead(pc.t) & 0x40, 0);
  }
}

// A delay must come with its time, and the time is refused in the other mode tried. Unknown keys,
// wrong types and a value that is no object are refused too.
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
    // The message is filled exactly when no board is made, so a caller can rely on either sign.
    EXPECT_EQ(error.empty(), c.ok) << c.json;
  }
}

}  // namespace
}  // namespace adapter::sim

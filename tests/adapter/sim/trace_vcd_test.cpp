// The trace as a VCD waveform: signals D0..D7, outputs from written bytes, all pins from reads, "z" while
// bit-bang is off, sessions laid one after another.
#include <map>
#include <sstream>

#include "adapter/sim/trace.h"
#include "tests/adapter/sim/bench_fixture.h"

namespace adapter::sim::testing {
namespace {

// Value changes by time: "#t" -> {"1!", "0\"", ...}; the header in "header".
struct Vcd {
  std::string header;
  std::map<long long, std::vector<std::string>> changes;
  long long lastTime = -1;
};

Vcd Parse(const std::string& text) {
  Vcd vcd;
  std::istringstream in(text);
  std::string line;
  bool inHeader = true;
  long long time = -1;
  while (std::getline(in, line)) {
    if (inHeader) {
      vcd.header += line + "\n";
      if (line == "$enddefinitions $end") inHeader = false;
      continue;
    }
    if (!line.empty() && line[0] == '#') {
      time = std::stoll(line.substr(1));
      vcd.lastTime = time;
    } else if (line.size() == 2) {
      vcd.changes[time].push_back(line);
    }
  }
  return vcd;
}

TEST(TraceVcd, PinsFollowWritesReadsAndBitModeAcrossSessions) {
  // The same events as a nanosecond session and as a microsecond session of an earlier version ("O"
  // without "ns"): both land on the 1 ns time line.
  const struct {
    const char* name;
    const char* trace;
  } cases[] = {
      {"nanoseconds",
       "0 O ns\n5000 M 9F 01\n7000 W FD\n9000 R BD x3\n12000 M FF 00\n13000 C\n0 O ns\n2000 C\n"},
      {"microseconds", "0 O\n5 M 9F 01\n7 W FD\n9 R BD x3\n12 M FF 00\n13 C\n0 O\n2 C\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream trace(c.trace);
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(TraceToVcd(trace, out, error)) << error;
    const Vcd vcd = Parse(out.str());
    for (int n = 0; n < 8; ++n) {
      const std::string var =
          std::string("$var wire 1 ") + static_cast<char>('!' + n) + " D" + std::to_string(n) + " $end";
      EXPECT_NE(vcd.header.find(var), std::string::npos) << var;
    }
    EXPECT_NE(vcd.header.find("$timescale 1ns $end"), std::string::npos);
    using V = std::vector<std::string>;
    // Bit-bang on: levels not known yet.
    EXPECT_EQ(vcd.changes.at(5000), (V{"x!", "x\"", "x#", "x$", "x%", "x&", "x'", "x("}));
    // 0xFD on the outputs D0-D4, D7; the inputs D5, D6 untouched.
    EXPECT_EQ(vcd.changes.at(7000), (V{"1!", "0\"", "1#", "1$", "1%", "1("}));
    // The read shows the inputs: D5 high, D6 low.
    EXPECT_EQ(vcd.changes.at(9000), (V{"1&", "0'"}));
    // Bit-bang off: nothing driven.
    EXPECT_EQ(vcd.changes.at(12000).size(), 8u);
    EXPECT_EQ(vcd.changes.at(12000)[0], "z!");
    // The second session starts a nanosecond after the first ends (13000 + 1) and lasts 2 us.
    EXPECT_EQ(vcd.lastTime, 13001 + 2000 + 1);
  }
}

TEST(TraceVcd, WritesThatShareATimeGetStepsOfTheirOwnInTheirOrder) {
  // A pulse of the clock D3 and the strobe D4 within one nanosecond, then a write a nanosecond later
  // that the stepping has already reached.
  std::istringstream trace("0 O ns\n10 M 1F 01\n20 W 00\n20 W 08\n20 W 00\n20 W 10\n21 W 00\n500 W 08\n");
  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(TraceToVcd(trace, out, error)) << error;
  const Vcd vcd = Parse(out.str());
  using V = std::vector<std::string>;
  EXPECT_EQ(vcd.changes.at(20), (V{"0!", "0\"", "0#", "0$", "0%"}));
  EXPECT_EQ(vcd.changes.at(21), (V{"1$"}));
  EXPECT_EQ(vcd.changes.at(22), (V{"0$"}));
  EXPECT_EQ(vcd.changes.at(23), (V{"1%"}));
  EXPECT_EQ(vcd.changes.at(24), (V{"0%"}));
  EXPECT_EQ(vcd.changes.at(500), (V{"1$"}));
  EXPECT_EQ(vcd.changes.size(), 8u);  // with the initial values at 0 and the bit mode's step at 10
}

TEST(TraceVcd, MalformedLinesAreReportedWithTheirNumber) {
  struct Case {
    const char* trace;
    const char* expected;
  };
  const Case cases[] = {
      {"0 O\n5 Q 00\n", "line 2"},
      {"x W 00\n", "line 1"},
      {"0 O\n3 W 0\n", "line 2"},
      {"0 O\n3 W 0G\n", "line 2"},
      {"0 O\n5 W 00\n3 W 01\n", "backwards"},
      {"0 O\n5 M 9F\n", "\"M\""},
      {"0 O\n5 R FF 3\n", "x<count>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    std::istringstream trace(c.trace);
    std::ostringstream out;
    std::string error;
    EXPECT_FALSE(TraceToVcd(trace, out, error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

TEST(TraceVcd, ARealTraceFromTheBenchConverts) {
  BenchDir bench;
  auto config = Bm("One");
  config["trace"] = true;
  bench.AddAdapter("01", config);
  auto library = bench.Open();
  FT_HANDLE h = nullptr;
  ASSERT_EQ(library->FT_Open(0, &h), FT_OK);
  ASSERT_EQ(library->FT_SetBitMode(h, 0x9F, 1), FT_OK);
  for (UCHAR b : {0xFD, 0xFC, 0x00, 0x0C}) {
    DWORD n = 0;
    ASSERT_EQ(library->FT_Write(h, &b, 1, &n), FT_OK);
    UCHAR levels;
    ASSERT_EQ(library->FT_GetBitMode(h, &levels), FT_OK);
  }
  ASSERT_EQ(library->FT_Close(h), FT_OK);
  std::istringstream trace(ReadText(bench.Adapter("01") / "trace.txt"));
  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(TraceToVcd(trace, out, error)) << error;
  const Vcd vcd = Parse(out.str());
  // D1 ('"') goes low with 0xFD and D0 ('!') with 0xFC: both appear among the changes.
  int d0Low = 0, d1Low = 0;
  for (const auto& [time, changes] : vcd.changes) {
    for (const auto& c : changes) {
      d0Low += c == "0!";
      d1Low += c == "0\"";
    }
  }
  EXPECT_EQ(d0Low, 1);
  EXPECT_EQ(d1Low, 1);
}

}  // namespace
}  // namespace adapter::sim::testing

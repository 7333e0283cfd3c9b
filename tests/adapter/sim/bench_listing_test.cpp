// Listing, opening and identifying the bench's adapters; exclusive open within and across processes; bench
// files the library must refuse with a clear message.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>

#include "adapter/sim/bench_files.h"
#include "tests/adapter/sim/bench_fixture.h"

namespace adapter::sim::testing {
namespace {

// Three folders give four entries: the FT2232C in 02-dual takes two positions and adds " A" and "
// B" to its description, so the adapter in 03-last moves from position 2 to 3.
TEST(BenchListing, ListsInFolderOrderWithTwoEntriesPerFT2232C) {
  BenchDir bench;
  // Folder names decide the order, not the order of creation.
  bench.AddAdapter("03-last", Bm("Third"));
  bench.AddAdapter("01-first", Bm("First"));
  bench.AddAdapter("02-dual", Dual("Dual"));
  auto library = bench.Open();
  // Eight slots for four expected entries: List keeps as many descriptions as there are slots, so
  // with the default four a surplus entry would show in the count but not among the names.
  const auto listing = List(*library, 8);
  ASSERT_EQ(listing.status, FT_OK);
  EXPECT_EQ(listing.count, 4u);
  EXPECT_EQ(listing.descriptions, (std::vector<std::string>{"First", "Dual A", "Dual B", "Third"}));

  // With FT_LIST_NUMBER_ONLY the count comes back through the first argument and no table is
  // passed. It must agree with the count reported beside the table.
  DWORD count = 0;
  ASSERT_EQ(library->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(count, 4u);
}

// Any chip the table lists as several channels is listed so on the bench too: an FT4232H as four, with its
// own Product ID, and its EEPROM (blank here) is the one all four channels share.
TEST(BenchListing, AChipOfSeveralChannelsIsListedOncePerChannelOfTheChipTable) {
  BenchDir bench;
  json quad = Bm("Quad", "Q1");
  quad["type"] = "4232H";
  // An empty object is enough to name a channel. "D" is accepted here because the 4232H type has
  // channels A to D.
  quad["channels"] = {{"D", json::object()}};
  bench.AddAdapter("01-quad", quad);
  auto library = bench.Open();
  const auto listing = List(*library, 8);
  ASSERT_EQ(listing.status, FT_OK);
  EXPECT_EQ(listing.descriptions, (std::vector<std::string>{"Quad A", "Quad B", "Quad C", "Quad D"}));
  FT_HANDLE h = nullptr;
  // Position 3 is the fourth channel of the only adapter. Its serial takes the bare letter (Q1
  // becomes Q1D), while the description takes a space before it (Quad D).
  ASSERT_EQ(library->FT_Open(3, &h), FT_OK);
  FT_DEVICE type = 0;
  DWORD id = 0;
  char serial[16], description[64];
  ASSERT_EQ(library->FT_GetDeviceInfo(h, &type, &id, serial, description, nullptr), FT_OK);
  EXPECT_EQ(type, FT_DEVICE_4232H);
  EXPECT_EQ(id, 0x04036011u);
  EXPECT_STREQ(serial, "Q1D");
  DWORD size = 0;
  EXPECT_EQ(library->FT_EE_UASize(h, &size), FT_EEPROM_NOT_PROGRAMMED);
  EXPECT_EQ(library->FT_Close(h), FT_OK);

  // The same folder is rewritten with a letter one past the last channel. The bench must then fail
  // to open as a whole, with the letter quoted in the message, instead of dropping the entry.
  quad["channels"] = {{"E", json::object()}};
  bench.AddAdapter("01-quad", quad);
  std::string error;
  EXPECT_EQ(OpenBench(bench.path(), error), nullptr);
  EXPECT_NE(error.find("unknown channel \"E\""), std::string::npos) << error;
}

// Six adapters are listed into tables of 0, 1 and 4 entries. The null entry ends the table, so the
// call fills just the buffers before it, yet the count stays 6 so that a caller can tell its table
// was too small.
TEST(BenchListing, NeverWritesPastTheTableAndStillReportsTheTrueCount) {
  BenchDir bench;
  for (int i = 0; i < 6; ++i) bench.AddAdapter("0" + std::to_string(i), Bm("Adapter " + std::to_string(i)));
  auto library = bench.Open();
  for (std::size_t slots : {0u, 1u, 4u}) {
    SCOPED_TRACE(slots);
    // Every buffer sits between guard bytes; the table holds `slots` entries and then the null entry.
    constexpr std::size_t kGuard = 16;
    // Each element is 16 guard bytes, a 64-byte buffer and 16 more guard bytes, 96 in all. One
    // element more than the table uses is allocated, so with 0 slots there is still storage to
    // check.
    std::vector<std::array<unsigned char, 64 + 2 * kGuard>> storage(slots + 1);
    // 0xA5 is neither the terminating zero nor a character of the expected names, so a stray byte
    // of either kind in a guard is noticed.
    for (auto& s : storage) s.fill(0xA5);
    std::vector<char*> table;
    // Table entries point past the leading guard, so the library sees a plain 64-byte buffer. The
    // trailing guard then starts at index 16 + 64 = 80.
    for (std::size_t i = 0; i < slots; ++i)
      table.push_back(reinterpret_cast<char*>(storage[i].data() + kGuard));
    table.push_back(nullptr);
    DWORD count = 0;
    ASSERT_EQ(library->FT_ListDevices(table.data(), &count, FT_LIST_ALL | FT_OPEN_BY_DESCRIPTION), FT_OK);
    EXPECT_EQ(count, 6u);
    for (std::size_t i = 0; i < slots; ++i) {
      EXPECT_STREQ(table[i], ("Adapter " + std::to_string(i)).c_str());
      for (std::size_t g = 0; g < kGuard; ++g) {
        EXPECT_EQ(storage[i][g], 0xA5);
        EXPECT_EQ(storage[i][kGuard + 64 + g], 0xA5);
      }
    }
    // The spare storage past the table is never touched.
    for (auto byte : storage[slots]) EXPECT_EQ(byte, 0xA5);
  }
}

// adapter.json holds UTF-8; the adapter reports the Windows-1251 bytes a chip holds, in the listing and in
// its device information, as a real adapter with a Cyrillic product string does.
TEST(BenchListing, ACyrillicDescriptionIsReportedInWindows1251) {
  BenchDir bench;
  bench.AddAdapter("01", Bm("Программатор", "ПР01"));
  auto library = bench.Open();
  // Twelve letters, one byte each in Windows-1251; the UTF-8 text in adapter.json takes two bytes
  // per letter. Comparing raw bytes shows that the text was converted and not passed through.
  const std::string description = "\xcf\xf0\xee\xe3\xf0\xe0\xec\xec\xe0\xf2\xee\xf0";  // Программатор
  const auto listing = List(*library, 4);
  ASSERT_EQ(listing.status, FT_OK);
  EXPECT_EQ(listing.descriptions, (std::vector<std::string>{description}));
  FT_HANDLE h = nullptr;
  ASSERT_EQ(library->FT_Open(0, &h), FT_OK);
  FT_DEVICE type = 0;
  DWORD id = 0;
  char serial[16], listed[64];
  ASSERT_EQ(library->FT_GetDeviceInfo(h, &type, &id, serial, listed, nullptr), FT_OK);
  EXPECT_EQ(std::string(listed), description);
  // The expected serial is split into two literals because a hex escape takes every hex digit that
  // follows it: joined, the digits 01 would become part of the escape for the second letter.
  EXPECT_EQ(std::string(serial),
            "\xcf\xd0"
            "01");
  EXPECT_EQ(library->FT_Close(h), FT_OK);
}

TEST(BenchListing, LongDescriptionsAreCutToTheBuffer) {
  BenchDir bench;
  bench.AddAdapter("01", Dual(std::string(80, 'D')));
  auto library = bench.Open();
  // The buffer is larger than the 64 bytes a listing entry may use, so writing too far lands in
  // memory the test owns and shows up as a lost '#'.
  std::array<char, 80> buffer;
  buffer.fill('#');
  char* table[] = {buffer.data(), nullptr};
  DWORD count = 0;
  ASSERT_EQ(library->FT_ListDevices(table, &count, FT_LIST_ALL | FT_OPEN_BY_DESCRIPTION), FT_OK);
  // A length of 63 puts the terminator at index 63, the last byte of a 64-byte entry. The buffer
  // held no zero beforehand, so the terminator must come from the call.
  EXPECT_EQ(std::strlen(buffer.data()), 63u);
  EXPECT_EQ(buffer[64], '#');
}

TEST(BenchListing, BySerialNumberAndByIndex) {
  BenchDir bench;
  bench.AddAdapter("01", Bm("One", "S1"));
  bench.AddAdapter("02", Dual("Two", "S2"));
  auto library = bench.Open();
  std::array<char, 64> a{}, b{}, c{};
  char* table[] = {a.data(), b.data(), c.data(), nullptr};
  DWORD count = 0;
  ASSERT_EQ(library->FT_ListDevices(table, &count, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER), FT_OK);
  EXPECT_STREQ(a.data(), "S1");
  EXPECT_STREQ(b.data(), "S2A");
  EXPECT_STREQ(c.data(), "S2B");
  // For a listing by index the first argument carries the index itself, cast to a pointer, and the
  // second is the text buffer. Index 2 is "Two B": One is 0, Two A is 1.
  std::array<char, 64> one{};
  ASSERT_EQ(library->FT_ListDevices(reinterpret_cast<void*>(std::uintptr_t{2}), one.data(),
                                    FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
            FT_OK);
  EXPECT_STREQ(one.data(), "Two B");
  // Three entries have indexes 0 to 2, so 3 is the first one out of range.
  EXPECT_EQ(library->FT_ListDevices(reinterpret_cast<void*>(std::uintptr_t{3}), one.data(),
                                    FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
            FT_DEVICE_NOT_FOUND);
  // FT_LIST_ALL alone does not say whether serial numbers or descriptions are wanted, and is
  // refused instead of falling back to one of them.
  EXPECT_EQ(library->FT_ListDevices(table, &count, FT_LIST_ALL), FT_INVALID_PARAMETER);
}

TEST(BenchListing, DetachedAdaptersAndBenchEditsShowAtTheNextListing) {
  BenchDir bench;
  bench.AddAdapter("01", Bm("One"));
  auto library = bench.Open();
  EXPECT_EQ(List(*library).descriptions, std::vector<std::string>{"One"});
  // Folder 00 sorts before 01, so if the unplugged adapter were counted, it would come first and
  // shift the others. It must take no position at all.
  auto unplugged = Bm("Two");
  unplugged["attached"] = false;
  bench.AddAdapter("00", unplugged);
  bench.AddAdapter("02", Bm("Three"));
  EXPECT_EQ(List(*library).descriptions, (std::vector<std::string>{"One", "Three"}));
  // An edit of the same length at once after a listing (same size, likely the same time stamp) shows too:
  // a file is parsed again whenever its text differs from the text parsed before.
  for (const char* name : {"Uno", "One", "Ein"}) {
    bench.AddAdapter("01", Bm(name));
    EXPECT_EQ(List(*library).descriptions, (std::vector<std::string>{name, "Three"}));
  }
}

TEST(BenchOpen, OpensByPositionAndReportsTypeSerialAndDescription) {
  BenchDir bench;
  bench.AddAdapter("01", Bm("One", "S1"));
  bench.AddAdapter("02", Dual("Two", "S2"));
  auto am = Bm("Three", "S3");
  am["type"] = "AM";
  bench.AddAdapter("03", am);
  // The type may also be given as a number. 42 matches no chip named here, and it must come back
  // unchanged from FT_GetDeviceInfo, with the same id as the BM.
  auto odd = Bm("Four", "S4");
  odd["type"] = 42;
  bench.AddAdapter("04", odd);
  auto library = bench.Open();
  struct Case {
    int position;
    FT_DEVICE type;
    DWORD id;
    const char* serial;
    const char* description;
  };
  // Positions count channels, not folders: the FT2232C in folder 02 takes 1 and 2, so folders 03
  // and 04 open at 3 and 4.
  const Case cases[] = {{0, FT_DEVICE_BM, 0x04036001, "S1", "One"},
                        {1, FT_DEVICE_2232C, 0x04036010, "S2A", "Two A"},
                        {2, FT_DEVICE_2232C, 0x04036010, "S2B", "Two B"},
                        {3, FT_DEVICE_AM, 0x04036001, "S3", "Three"},
                        {4, 42, 0x04036001, "S4", "Four"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    FT_HANDLE h = nullptr;
    ASSERT_EQ(library->FT_Open(c.position, &h), FT_OK);
    // FT_DEVICE_BM is 0 in the D2XX header, so starting from 0 would let the first case pass even
    // if the call never set the type. 99 is the type of no case.
    FT_DEVICE type = 99;
    DWORD id = 0;
    char serial[16], description[64];
    ASSERT_EQ(library->FT_GetDeviceInfo(h, &type, &id, serial, description, nullptr), FT_OK);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(id, c.id);
    EXPECT_STREQ(serial, c.serial);
    EXPECT_STREQ(description, c.description);
    EXPECT_EQ(library->FT_Close(h), FT_OK);
  }
  FT_HANDLE h = nullptr;
  // Four folders with five channels give positions 0 to 4. One past the end and a negative
  // position get the same answer.
  EXPECT_EQ(library->FT_Open(5, &h), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(library->FT_Open(-1, &h), FT_DEVICE_NOT_FOUND);
}

// The unit of exclusion is the channel, not the adapter: while A is held, B of the same adapter
// still opens, and closing A frees it for the other library object too.
TEST(BenchOpen, AChannelOpensOnceInAProcessAndTheOtherChannelIsIndependent) {
  BenchDir bench;
  bench.AddAdapter("01", Dual("Two"));
  auto library = bench.Open();
  auto second = bench.Open();
  FT_HANDLE a = nullptr, again = nullptr, b = nullptr;
  ASSERT_EQ(library->FT_Open(0, &a), FT_OK);
  EXPECT_EQ(library->FT_Open(0, &again), FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(second->FT_Open(0, &again), FT_DEVICE_NOT_OPENED);  // another library object of this process
  EXPECT_EQ(library->FT_Open(1, &b), FT_OK);
  EXPECT_EQ(library->FT_Close(a), FT_OK);
  EXPECT_EQ(second->FT_Open(0, &again), FT_OK);
  EXPECT_EQ(second->FT_Close(again), FT_OK);
  EXPECT_EQ(library->FT_Close(b), FT_OK);
}

TEST(BenchOpen, StaleAndUnknownHandlesAreRefused) {
  BenchDir bench;
  bench.AddAdapter("01", Bm("One"));
  auto library = bench.Open();
  FT_HANDLE h = nullptr;
  ASSERT_EQ(library->FT_Open(0, &h), FT_OK);
  ASSERT_EQ(library->FT_Close(h), FT_OK);
  UCHAR levels = 0;
  DWORD written = 0;
  UCHAR byte = 0;
  // The address of a local variable stands for a pointer that is not null but was never handed out
  // by the library. It must be refused just as a closed handle and a null one are.
  int notAHandle = 0;
  for (FT_HANDLE handle : {h, static_cast<FT_HANDLE>(nullptr), static_cast<FT_HANDLE>(&notAHandle)}) {
    EXPECT_EQ(library->FT_Write(handle, &byte, 1, &written), FT_INVALID_HANDLE);
    EXPECT_EQ(library->FT_GetBitMode(handle, &levels), FT_INVALID_HANDLE);
    EXPECT_EQ(library->FT_Close(handle), FT_INVALID_HANDLE);
  }
  // Opened again, the channel gets a new handle; the old one stays refused.
  FT_HANDLE again = nullptr;
  ASSERT_EQ(library->FT_Open(0, &again), FT_OK);
  // A reused handle value would let code holding the old one write to, or close, the newly opened
  // channel.
  EXPECT_NE(again, h);
  EXPECT_EQ(library->FT_Write(h, &byte, 1, &written), FT_INVALID_HANDLE);
  EXPECT_EQ(library->FT_Close(h), FT_INVALID_HANDLE);
  EXPECT_EQ(library->FT_Write(again, &byte, 1, &written), FT_OK);
  EXPECT_EQ(library->FT_Close(again), FT_OK);
  EXPECT_EQ(library->FT_Open(0, nullptr), FT_INVALID_PARAMETER);
}

// Runs `body` in a child process and returns its exit code.
template <typename F>
int InChild(F body) {
  // The child leaves through _exit, so it neither returns into the test runner nor runs exit
  // handlers or flushes output buffers copied from the parent. An exit code keeps only 8 bits, so
  // the body must return a small value.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // 255 marks a child that did not exit normally, such as one killed by a signal, so a crash is
  // not taken for a status the test expects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// Opens position 0 on a fresh library in this process and closes it again; the status of the open.
FT_STATUS TryOpen(const fs::path& dir) {
  std::string error;
  auto library = OpenBench(dir, error);
  // 100 reports that the bench itself did not open. It differs from the statuses the callers
  // compare with, so such a failure cannot pass for a refused or a successful open.
  if (!library) return 100;
  FT_HANDLE h = nullptr;
  const FT_STATUS s = library->FT_Open(0, &h);
  if (s == FT_OK) library->FT_Close(h);
  return s;
}

TEST(BenchOpen, AnAdapterOpenInOneProcessIsRefusedToAnotherUntilClosedOrTheProcessEnds) {
  BenchDir bench;
  bench.AddAdapter("01", Bm("One"));
  const fs::path dir = bench.path();
  {
    auto library = bench.Open();
    FT_HANDLE h = nullptr;
    ASSERT_EQ(library->FT_Open(0, &h), FT_OK);
    EXPECT_EQ(InChild([&] { return static_cast<int>(TryOpen(dir)); }), FT_DEVICE_NOT_OPENED);
    ASSERT_EQ(library->FT_Close(h), FT_OK);
    EXPECT_EQ(InChild([&] { return static_cast<int>(TryOpen(dir)); }), FT_OK);
  }
  // A child that opens the adapter and dies without closing it: the kernel releases the lock.
  int ready[2];
  // Two pipes keep the processes in step: on the first the child reports whether its open
  // succeeded, on the second it waits for permission to end. No sleeps are needed.
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::string error;
    auto library = OpenBench(dir, error);
    FT_HANDLE h = nullptr;
    const char opened = library && library->FT_Open(0, &h) == FT_OK ? 'y' : 'n';
    (void)!::write(ready[1], &opened, 1);
    // This read blocks until the parent writes, which keeps the child alive and the adapter held
    // while the parent tries to open it.
    char c;
    (void)!::read(release[0], &c, 1);
    ::_exit(0);  // no close, no destructor
  }
  char opened = 0;
  // Waiting for the child's byte guarantees that its open has finished before the parent tries its
  // own; without it the parent could get there first.
  ASSERT_EQ(::read(ready[0], &opened, 1), 1);
  ASSERT_EQ(opened, 'y');
  EXPECT_EQ(TryOpen(dir), FT_DEVICE_NOT_OPENED);
  (void)!::write(release[1], "x", 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only after waitpid has returned is the child surely gone and its lock released, so the open
  // must come after it.
  EXPECT_EQ(TryOpen(dir), FT_OK);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST(BenchFiles, BadBenchesAreRefusedWithAMessageNamingTheFault) {
  struct Case {
    const char* name;
    std::string benchJson;    // empty: no bench.json
    std::string adapterJson;  // empty: no adapter folder
    const char* expectedInMessage;
  };
  // Adapter cases carry an empty but valid bench.json, because without one the bench would be
  // refused before the fault in the adapter folder mattered. Each case checks a fragment of the
  // message, not its full wording.
  const Case cases[] = {
      {"no bench.json", "", "", "not a bench"},
      {"bench.json not JSON", "{", "", "not valid JSON"},
      {"unknown bench key", R"({"listng": {}})", "", "unknown key \"listng\""},
      {"listing count not a number", R"({"listing": {"count": "5"}})", "", "\"listing\""},
      {"adapter without type", "{}", R"({"description": "X"})", "\"type\""},
      {"unknown type name", "{}", R"({"type": "FT232Q"})", "\"type\""},
      {"misspelt adapter key", "{}", R"({"type": "BM", "fualts": {}})", "unknown key \"fualts\""},
      {"fault of an unknown operation", "{}", R"({"type": "BM", "faults": {"FT_Reed": 4}})", "FT_Reed"},
      {"fault status not a number", "{}", R"({"type": "BM", "faults": {"FT_Open": "x"}})", "FT_Open"},
      {"channels on a single-channel adapter", "{}", R"({"type": "BM", "channels": {}})", "FT2232C"},
      {"board at the top of an FT2232C", "{}", R"({"type": "FT2232C", "board": {}})", "per channel"},
      {"unknown channel", "{}", R"({"type": "FT2232C", "channels": {"C": {}}})", "\"C\""},
      {"board not an object", "{}", R"({"type": "BM", "board": 3})", "board"},
      {"description Windows-1251 cannot hold", "{}", R"({"type": "BM", "description": "日本"})",
       "\"description\" has a character that Windows-1251 cannot hold"},
      // Numbers beyond a double: the JSON library's out_of_range, not its parse_error.
      {"listing count beyond a double", R"({"listing": {"count": 1e999}})", "", "bench.json: not valid JSON"},
      {"operation count beyond a double", "{}", R"({"type": "BM", "disappearAfter": 1e400})",
       "adapter.json: not valid JSON"},
      {"negative number beyond a double", "{}", R"({"type": "BM", "faults": {"FT_Open": -1e400}})",
       "adapter.json: not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A bare TempDir is used because BenchDir writes a bench.json on construction, and the first
    // case needs a folder without one.
    TempDir dir;
    if (!c.benchJson.empty()) WriteText(dir.path() / "bench.json", c.benchJson);
    if (!c.adapterJson.empty()) WriteText(dir.path() / "01" / "adapter.json", c.adapterJson);
    std::string error;
    EXPECT_EQ(OpenBench(dir.path(), error), nullptr);
    EXPECT_NE(error.find(c.expectedInMessage), std::string::npos) << error;
  }
  std::string error;
  EXPECT_EQ(OpenBench("/nonexistent/bench", error), nullptr);
  EXPECT_NE(error.find("/nonexistent/bench"), std::string::npos);
}

// Whatever the JSON library throws while a bench file is parsed or read becomes a message naming the
// file: each of its exception types, thrown by the reading of a real bench file.
TEST(BenchFiles, EveryFailureOfTheJsonLibraryNamesTheFile) {
  const struct {
    const char* name;
    std::function<void(const json&)> read;
    const char* says;
  } cases[] = {
      {"parse_error", [](const json&) { [[maybe_unused]] const json parsed = json::parse("{"); },
       "parse_error"},
      {"type_error", [](const json& j) { (void)j.at("format").get<int>(); }, "type_error"},
      {"out_of_range", [](const json& j) { (void)j.at("missing"); }, "out_of_range"},
      {"invalid_iterator", [](const json& j) { json(j).erase(json::array().begin()); }, "invalid_iterator"},
      {"other_error",
       [](const json& j) {
         (void)j.patch(json::parse(R"([{"op": "test", "path": "/format", "value": 1}])"));
       },
       "other_error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BenchDir bench;
    const fs::path file = bench.path() / kBenchFile;
    // One valid file serves the cases: "format" holds a string, so reading it as an int is a type
    // error and the patch's test against 1 fails, and the key "missing" is absent. The parse error
    // comes from a separate text parsed inside the callback.
    WriteText(file, R"({"format": "quorin7box-bench 1"})");
    std::string error;
    EXPECT_FALSE(ReadBenchJson(
        file,
        [&](const json& j, std::string&) {
          // The read throws, so the return below is not reached. The false that ReadBenchJson
          // gives therefore comes from the exception, not from the callback's own verdict.
          c.read(j);
          return true;
        },
        error));
    // rfind with position 0 can match only at the start, so this requires the message to begin
    // with the file's path.
    EXPECT_EQ(error.rfind(file.string() + ": ", 0), 0u) << error;
    // The library puts the exception's type name into its what() text, so finding it here shows
    // that the original reason is kept behind the file name.
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(BenchFiles, AFileBrokenAfterStartFailsTheListingInsteadOfHidingAdapters) {
  BenchDir bench;
  bench.AddAdapter("01", Bm("One"));
  auto library = bench.Open();
  // The bench was valid when the library opened it, and the file is cut off only now, so the error
  // has to come from reading it again during the listing.
  WriteText(bench.Adapter("01") / "adapter.json", "{\"type\": ");
  EXPECT_EQ(List(*library).status, FT_OTHER_ERROR);
  FT_HANDLE h = nullptr;
  // Opening by position fails with the same status: the position cannot be resolved while an
  // adapter file is unreadable, and FT_DEVICE_NOT_FOUND would wrongly suggest an unplugged
  // adapter.
  EXPECT_EQ(library->FT_Open(0, &h), FT_OTHER_ERROR);
}

}  // namespace
}  // namespace adapter::sim::testing

// The options every program takes (--bench DIR, --d2xx[=PATH], --version, --help), read by one parser with
// one rule for quorin7box, ulvenstack and quorin7box-cli: an unknown option is a usage error naming it;
// --bench and --d2xx together, an option given twice or --bench without its directory are usage errors.
// --help, then --version, is answered whatever else the line holds. No Qt here: the window programs read
// their options before Qt starts, so that --help and a usage error need no display.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/backend.h"

namespace adapter {

// An option of another parser's (Qt's) that a program hands on, with its value.
struct PassedOption {
  enum class Value {
    None,          // a flag
    Next,          // the next word: "-platform offscreen"
    NextOrEquals,  // the next word, or after "=": "-style fusion", "-style=fusion"
  };
  std::string_view name;  // without its dash: "platform"
  Value value;
  std::string_view valueName;  // for --help: "NAME"
};

// Qt's own options that the window programs pass on to Qt, each with one or two dashes as Qt takes them:
// the platform and its plugins, the X display, window geometry, title and icon, the session, the widget
// style and style sheet, right-to-left layout and the widget count.
inline constexpr PassedOption kQtOptions[] = {
    {"platform", PassedOption::Value::Next, "NAME"},
    {"platformpluginpath", PassedOption::Value::Next, "DIR"},
    {"platformtheme", PassedOption::Value::Next, "NAME"},
    {"plugin", PassedOption::Value::Next, "NAME"},
    {"display", PassedOption::Value::Next, "DISPLAY"},
    {"geometry", PassedOption::Value::Next, "GEOMETRY"},
    {"qwindowgeometry", PassedOption::Value::Next, "GEOMETRY"},
    {"qwindowtitle", PassedOption::Value::Next, "TITLE"},
    {"qwindowicon", PassedOption::Value::Next, "FILE"},
    {"session", PassedOption::Value::Next, "ID"},
    {"style", PassedOption::Value::NextOrEquals, "NAME"},
    {"stylesheet", PassedOption::Value::NextOrEquals, "FILE"},
    {"reverse", PassedOption::Value::None, ""},
    {"widgetcount", PassedOption::Value::None, ""},
};

struct OptionRules {
  // The command line (true): every other word is left for its own parser, -h and --help too, since each
  // of its commands has a help of its own; words after "--" are not read. The window programs (false):
  // every other word is a usage error unless it is one of `passed`, which is left with its value.
  bool leaveOthers = false;
  std::span<const PassedOption> passed;

  static OptionRules CommandLine() { return {true, {}}; }
  static OptionRules Windows() { return {false, kQtOptions}; }
};

struct ProgramOptions {
  BackendOptions backend;
  bool help = false;     // -h or --help
  bool version = false;  // --version
  // The words left, in their order: Qt's options, or the command line's commands and their options.
  std::vector<std::string> rest;
  // The usage error (English, naming the word), empty when there is none. Not looked at when `help` or
  // `version` is set: those are answered whatever else the line holds.
  std::string error;
};

// Reads a program's arguments (without the program's name).
ProgramOptions ReadProgramOptions(const std::vector<std::string>& args, const OptionRules& rules);

// The line under every usage error, as the command line's parser writes it.
inline constexpr char kUsageHint[] = "Run with --help for more information.";

// The shared options for --help, one per line, indented by two blanks.
std::string CommonOptionsHelp();
// `passed` for --help: "-platform NAME, -reverse, ..." wrapped to lines indented by two blanks.
std::string PassedOptionsHelp(std::span<const PassedOption> passed);

// What keeps `dir` from being a bench, told before the bench is read: no such folder, a file or something
// else than a folder, a folder without bench.json. Empty when none of these holds (the bench's own files
// may still be at fault; reading them says so). In Russian for the windows, in English for the command
// line, whose usage errors are English.
std::string BenchFolderProblem(const std::filesystem::path& dir, bool russian);

}  // namespace adapter

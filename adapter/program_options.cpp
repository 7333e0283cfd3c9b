/*
 * Reads the options shared by the programs, writes their help text and checks a bench folder.
 * ReadProgramOptions runs a Reader over the words once, left to right, collecting the backend
 * choice, the help and version flags, the words left for another parser and at most one error
 * text. OptionRules decides what happens to a word that is not a shared option: leaveOthers keeps
 * it in `rest`, otherwise it must match a passed option or is reported as not expected.
 */
#include "adapter/program_options.h"

#include <optional>

namespace adapter {

namespace {

// "--name=value" -> value, when `word` is "--name=..." for this name.
std::optional<std::string_view> ValueAfterEquals(std::string_view word, std::string_view option) {
  // The size test comes first so that word[option.size()] exists. "--bench=x" gives "x",
  // "--bench=" gives an empty value rather than nullopt, and "--benchmark=x" does not match
  // because 'm' stands where '=' is required.
  if (word.size() > option.size() && word.substr(0, option.size()) == option && word[option.size()] == '=')
    return word.substr(option.size() + 1);
  return std::nullopt;
}

// The option of `passed` that `word` names, with one dash or two; null when none. `equalsValue` is set
// for "-name=value" where the option takes that form.
const PassedOption* FindPassed(std::string_view word, std::span<const PassedOption> passed,
                               std::optional<std::string_view>& equalsValue) {
  // A lone "-" is no option, and the length test also makes word[1] readable. Both "-name" and
  // "--name" are reduced to "name".
  if (word.size() < 2 || word[0] != '-') return nullptr;
  std::string_view name = word.substr(word[1] == '-' ? 2 : 1);
  for (const PassedOption& option : passed) {
    if (name == option.name) return &option;
    if (option.value == PassedOption::Value::NextOrEquals) {
      if (auto value = ValueAfterEquals(name, option.name)) {
        equalsValue = value;
        return &option;
      }
    }
  }
  return nullptr;
}

// Good for one Read: the result is moved out at the end. It holds references to the words and the
// rules, so both must outlive it.
class Reader {
 public:
  Reader(const std::vector<std::string>& args, const OptionRules& rules) : args_(args), rules_(rules) {}

  ProgramOptions Read() {
    for (i_ = 0; i_ < args_.size(); ++i_) {
      const std::string& word = args_[i_];
      if (rules_.leaveOthers && word == "--") {
        // The copy starts at i_, so "--" itself goes into `rest` together with all that follows,
        // and shared options after it are not interpreted here.
        options_.rest.insert(options_.rest.end(), args_.begin() + static_cast<std::ptrdiff_t>(i_),
                             args_.end());
        break;
      }
      Word(word);
    }
    // Words not expected are named before any other problem, all of them, as the command line's parser
    // names its own.
    if (!notExpected_.empty()) {
      // Assignment, not Fail: this replaces a usage error recorded earlier.
      options_.error = std::string(notExpected_.size() == 1 ? "The following argument was not expected: "
                                                            : "The following arguments were not expected: ");
      for (std::size_t n = 0; n < notExpected_.size(); ++n)
        options_.error += (n ? " " : "") + notExpected_[n];
    }
    return std::move(options_);
  }

 private:
  void Word(const std::string& word) {
    if (word == "-h" || word == "--help") {
      options_.help = true;
      // Help is both flagged and passed on, so the parser that receives `rest` sees the request
      // too.
      if (rules_.leaveOthers) options_.rest.push_back(word);
    } else if (word == "--version") {
      options_.version = true;
    } else if (word == "--bench") {
      Bench(NextValue());
    } else if (auto dir = ValueAfterEquals(word, "--bench")) {
      Bench(std::string(*dir));
    } else if (word == "--d2xx") {
      // The path is optional, so the next word is never taken as one: in "--d2xx foo", foo is
      // handled as a separate word. "--d2xx=" ends up the same as plain "--d2xx", with an empty
      // path.
      D2xx({});
    } else if (auto path = ValueAfterEquals(word, "--d2xx")) {
      D2xx(std::string(*path));
    } else if (rules_.leaveOthers) {
      options_.rest.push_back(word);
    } else {
      Other(word);
    }
  }

  // The word after the option, unless there is none or it is an option itself.
  std::string NextValue() {
    // An empty result makes Bench report the missing directory. A directory whose name starts with
    // a dash therefore has to be written as --bench=-dir.
    if (i_ + 1 >= args_.size() || args_[i_ + 1].starts_with('-')) return {};
    return args_[++i_];
  }

  void Bench(std::string dir) {
    if (benchGiven_) Fail("--bench: given more than once");
    benchGiven_ = true;
    if (dir.empty()) Fail("--bench needs a directory (--bench DIR or --bench=DIR)");
    if (d2xxGiven_) Fail("--bench excludes --d2xx");
    // The choice is stored even after a Fail, so `backend` is meaningful only when `error` is
    // empty.
    options_.backend.kind = BackendKind::Bench;
    options_.backend.benchDir = std::move(dir);
  }

  void D2xx(std::string path) {
    if (d2xxGiven_) Fail("--d2xx: given more than once");
    d2xxGiven_ = true;
    if (benchGiven_) Fail("--bench excludes --d2xx");
    options_.backend.kind = BackendKind::Vendor;
    options_.backend.vendorLibrary = std::move(path);
  }

  // A word of the window programs that is none of the shared options: one of Qt's, or not expected.
  void Other(const std::string& word) {
    std::optional<std::string_view> equalsValue;
    const PassedOption* passed = FindPassed(word, rules_.passed, equalsValue);
    if (passed == nullptr) {
      notExpected_.push_back(word);
      return;
    }
    options_.rest.push_back(word);
    // "-name=value" is complete in one word. Otherwise the value is the next word, which is kept
    // in `rest` right behind its option; unlike NextValue, this accepts a value starting with a
    // dash.
    if (passed->value == PassedOption::Value::None || equalsValue) return;
    if (i_ + 1 >= args_.size()) {
      Fail(word + " needs a value (" + word + " " + std::string(passed->valueName) + ")");
      return;
    }
    options_.rest.push_back(args_[++i_]);
  }

  // The first usage error is the one reported.
  void Fail(std::string message) {
    if (options_.error.empty()) options_.error = std::move(message);
  }

  const std::vector<std::string>& args_;
  const OptionRules& rules_;
  // Shared cursor: NextValue and Other advance it past a value they consume, so the loop in Read
  // does not see that word again.
  std::size_t i_ = 0;
  ProgramOptions options_;
  bool benchGiven_ = false;
  bool d2xxGiven_ = false;
  std::vector<std::string> notExpected_;
};

}  // namespace

ProgramOptions ReadProgramOptions(const std::vector<std::string>& args, const OptionRules& rules) {
  return Reader(args, rules).Read();
}

std::string CommonOptionsHelp() {
  return "  --bench DIR      use the simulated bench in DIR instead of real adapters\n"
         "  --d2xx[=PATH]    use the vendor's D2XX library (libftd2xx.so, or PATH) instead of libftdi;\n"
         "                   not with --bench\n"
         "  --version        print the program's name and version and exit\n"
         "  -h, --help       print this help and exit\n";
}

std::string PassedOptionsHelp(std::span<const PassedOption> passed) {
  std::string text, line = " ";
  for (std::size_t n = 0; n < passed.size(); ++n) {
    std::string item = " -" + std::string(passed[n].name);
    if (passed[n].value != PassedOption::Value::None) item += " " + std::string(passed[n].valueName);
    if (n + 1 < passed.size()) item += ",";
    // Lines are kept to 100 characters, counting the item's leading space and trailing comma: at
    // 95, an item of 5 still fits, while one of 6 starts a new line.
    if (line.size() + item.size() > 100) {
      text += line + "\n";
      line = " ";
    }
    line += item;
  }
  return text + line + "\n";
}

// Returns an empty string when the folder can be used. The checks go from general to specific so
// that the message names the first thing wrong; links are followed, so a link to a folder counts
// as a folder.
std::string BenchFolderProblem(const std::filesystem::path& dir, bool russian) {
  const std::string name = dir.string();
  std::error_code ec;
  const auto status = std::filesystem::status(dir, ec);
  if (!std::filesystem::exists(status))
    return russian ? "нет папки стенда \"" + name + "\"" : name + ": no such bench folder";
  if (std::filesystem::is_regular_file(status))
    return russian ? "\"" + name + "\" — файл, а не папка стенда" : name + " is a file, not a bench folder";
  if (!std::filesystem::is_directory(status))
    return russian ? "\"" + name + "\" — не папка, а значит не стенд"
                   : name + " is not a folder, so not a bench folder";
  // Only the presence of bench.json is tested; its content is not read here.
  if (!std::filesystem::exists(dir / "bench.json", ec))
    return russian ? "в папке \"" + name +
                         "\" нет стенда (нет bench.json); стенд создаёт команда \"quorin7box-cli bench init "
                         "ПАПКА\""
                   : name + ": not a bench (no bench.json; create one with \"quorin7box-cli bench init\")";
  return {};
}

}  // namespace adapter

// `eeprom …` and `ua …`: the adapter configurator's descriptor and User Area editors, its raw dump, and
// raw images, for scripts that prepare adapters in batches.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

#include "adapter/eeprom/codec.h"
#include "cli/commands.h"
#include "cli/eeprom_cli.h"
#include "cli/eeprom_form.h"
#include "cli/eeprom_image_run.h"
#include "cli/option_checks.h"

namespace cli {
namespace {

// Options shared by every subcommand of the two groups.
struct Common {
  // The 0 is never used as a silent choice of adapter: every command of both groups adds --adapter
  // through AddAdapter(), which makes it required.
  int adapter = 0;
  bool noBackup = false;
};

// The option keeps a reference to `common.adapter` and fills it during parsing, so `common` has to
// outlive the application's parse, not just this call.
CLI::Option* AddAdapter(CLI::App& command, Common& common) {
  // Every position the listing has, not only the four of the configurator's menu.
  return command.add_option("--adapter", common.adapter, "Adapter position as `list` shows it (0, 1, ...)")
      ->required()
      ->check(AdapterPosition());
}

// --yes of the commands that offer to write back the User Area an interrupted descriptor write left
// unwritten (eeprom_cli.h).
void AddRestoreYes(CLI::App& command, bool& yes) {
  command.add_flag("--yes", yes,
                   "When an interrupted descriptor write left this adapter without its User Area, write the "
                   "kept User Area back without asking (at a terminal the command asks)");
}

void AddNoBackup(CLI::App& command, Common& common) {
  command.add_flag("--no-backup", common.noBackup,
                   "Skip the raw backup of the EEPROM saved ahead of every change");
}

// Runs `run` on the backend the global options name, with the console of this process.
template <typename F>
void Run(Context& context, F run) {
  auto library = context.OpenBackend();
  // OpenBackend() has already printed the reason on stderr, so only the exit code is left to set;
  // `run` is not called and no second message appears.
  if (!library) {
    context.exitCode = kFailure;
    return;
  }
  // The values follow the order in which Console declares its members, so a member inserted there
  // has to be inserted here as well. Only standard input decides `interactive`: a command whose
  // output goes to a file or a pipe still asks its questions when it is started from a terminal.
  Console console{std::cout,
                  std::cerr,
                  &std::cin,
                  ::isatty(0) != 0,
                  context.BackendArgs(),
                  context.beforeUserAreaWriteBack};
  context.exitCode = run(*library, console);
  std::cout.flush();
}

// The match is exact, so "ON" or "yes" is refused as a usage error. AddOnOff() relies on this when
// it treats whatever is not "on" as off.
const CLI::Validator kOnOff = CLI::IsMember({"on", "off"});

// The string room of every chip whose EEPROM is laid out, on its default part, chips of equal room named
// together: "40 characters on an AM or BM, 44 on an FT2232C".
std::string StringRooms() {
  namespace ee = adapter::eeprom;
  // Built in two passes: the first collects the distinct room sizes in the order the chip table
  // first shows them, the second names the chips of each size. With rooms 40, 40 and 44 in the
  // table, `rooms` becomes {40, 44} and the text gets two parts.
  std::vector<std::size_t> rooms;
  for (const adapter::ChipInfo& row : adapter::kChips) {
    // A chip without a laid-out EEPROM has a null `eeprom`; it is passed over before a Layout is
    // made for it.
    if (row.eeprom == nullptr) continue;
    const std::size_t room = StringRoom(ee::Layout(row.chip));
    if (std::find(rooms.begin(), rooms.end(), room) == rooms.end()) rooms.push_back(room);
  }
  std::string text;
  for (const std::size_t room : rooms) {
    // Only the first part spells out "characters on"; the later ones are joined by a comma and
    // carry just the number and the names.
    text += (text.empty() ? std::to_string(room) + " characters on " : ", " + std::to_string(room) + " on ") +
            ChipNames(
                [room](const adapter::ChipInfo& row) {
                  // The null test has to stay first, for the same reason as in the first pass: it
                  // keeps Layout from being made for a chip that has none.
                  return row.eeprom != nullptr && StringRoom(adapter::eeprom::Layout(row.chip)) == room;
                },
                false);
  }
  return text;
}

// `eeprom write --help`: the real limits of the strings, with the figures the codec gives, and the
// current's range, ahead of the exit codes.
std::string WriteHelpFooter() {
  namespace ee = adapter::eeprom;
  return "Strings: texts are stored in Windows-1251, one byte a character; a character that code page\n"
         "lacks is refused. The manufacturer, description and serial number share one room in the EEPROM:\n"
         "together at most " +
         StringRooms() +
         " (each also within its own limit).\n"
         "The User Area gets 2 bytes for every character of 48 that the manufacturer, the manufacturer ID\n"
         "(counted as the serial number's leading letters), the description and the serial number leave;\n"
         "none when they use 48 or more. A text too long is refused, saying how many characters are\n"
         "left for it; a write that would lose User Area bytes needs --drop-user-area.\n"
         "--max-power: 0 to " +
         std::to_string(ee::kMaxPowerLimit) +
         " mA, even: the EEPROM keeps the current in units of 2 mA in one byte.\n"
         "On a blank or unreadable EEPROM give every field (the command lists the ones missing) or\n"
         "--from-defaults with --serial.\n\n" +
         kCommonHelpFooter;
}

// --max-power: the EEPROM keeps the current in units of 2 mA in one byte, so 0 to 510 mA in steps of 2. A
// number it cannot keep is refused before anything is written, naming the values it can keep nearby (the
// form's own conversion would store an odd value rounded down and keep only the low 16 bits of a larger
// one). A text that is no number at all goes to the form, whose checks report it as the configurator does.
std::string ValidMaxPower(const std::string& text) {
  constexpr int kLimit = adapter::eeprom::kMaxPowerLimit;
  // One leading sign is skipped so that "+100" and "-5" are judged as numbers, not passed on as
  // text.
  const std::size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // An empty text, a lone sign or anything with a non-digit after the sign is accepted here,
  // because an empty result means valid. This return also guarantees that `text[0]` and at least
  // one digit exist for the lines below.
  if (text.size() == start || text.find_first_not_of("0123456789", start) != std::string::npos) return {};
  const std::string digits = text.substr(start);
  // The length test must come before std::stoi, which throws on a number too large for int:
  // "99999999999" stops at its eleven digits and gets the range message instead of an exception.
  const bool inRange = text[0] != '-' && digits.size() <= 4 && std::stoi(digits) <= kLimit;
  if (!inRange) {
    return text + " mA is out of range: 0 to " + std::to_string(kLimit) +
           " mA in steps of 2 (the EEPROM keeps the current in units of 2 mA in one byte)";
  }
  const int value = std::stoi(digits);
  // Both neighbours named are storable: 101 gives 100 or 102, and the largest odd value that gets
  // here, 509, gives 508 or 510. The smallest, 1, gives 0 or 2.
  if (value % 2 != 0) {
    return text + " mA cannot be stored (steps of 2 mA): " + std::to_string(value - 1) + " or " +
           std::to_string(value + 1);
  }
  return {};
}

// `target` stays empty unless the option is on the command line, which is how RunEepromWrite can
// tell "off" from "not given". It is captured by reference and set during parsing, so it must live
// as long as the application does.
void AddOnOff(CLI::App& command, const std::string& name, std::optional<bool>& target,
              const std::string& help) {
  command
      .add_option_function<std::string>(
          name, [&target](const std::string& value) { target = value == "on"; }, help)
      ->check(kOnOff)
      ->type_name("on|off");
}

// The options of both groups; they live as long as the application that parses into them.
struct Options {
  // One object serves all the subcommands of both groups. They can share fields because one
  // command line runs just one of them.
  Common common;
  bool json = false;
  // What a Yes means depends on the command: for `eeprom read`, `eeprom dump` and `ua read` it
  // allows the write-back of a kept User Area, for `eeprom erase` and `ua clear` it confirms the
  // destruction of data. `eeprom write` uses `write.yes` instead.
  bool yes = false;
  EepromWriteOptions write;
  // The positional FILE: the image written by `eeprom backup` and the one read by `eeprom
  // restore`.
  std::string file;
  std::string output = "EEout.txt";
  std::optional<std::string> text;
  std::optional<std::string> uaFile;
};

// `eeprom read`.
void AddEepromRead(CLI::App& eeprom, Context& context, const std::shared_ptr<Options>& op) {
  Options& o = *op;
  auto* read = eeprom.add_subcommand("read", "Show the descriptor as the configurator shows it");
  AddAdapter(*read, o.common);
  read->add_flag("--json", o.json,
                 "JSON for scripts; on a blank EEPROM {\"blank\": true, ...} (exit 0), else \"blank\": false "
                 "and the fields");
  AddRestoreYes(*read, o.yes);
  // The callback runs after parsing, when the bound fields hold their final values. It captures
  // `op` by value: this copy of the shared pointer keeps the Options alive after
  // AddEepromCommands() has returned, while the options above hold bare references into it. The
  // context is captured by reference and must outlive the application. The inner lambda may borrow
  // `o` because Run() calls it before returning. The other commands follow the same pattern.
  read->callback([&context, op] {
    Options& o = *op;
    Run(context, [&o](auto& library, Console& console) {
      return RunEepromRead(library, console, o.common.adapter, o.json, o.yes);
    });
  });
}

// `eeprom write`.
void AddEepromWrite(CLI::App& eeprom, Context& context, const std::shared_ptr<Options>& op) {
  Options& o = *op;
  auto* write = eeprom.add_subcommand(
      "write",
      "Change the given descriptor fields and program the EEPROM; the User Area is kept when it fits. On a "
      "blank or unreadable EEPROM give every field, or --from-defaults");
  AddAdapter(*write, o.common);
  // A subcommand's own footer takes the place of one inherited from its parent, so
  // WriteHelpFooter() has to end with the common footer itself. The text is built here, when the
  // command is registered, whether or not help is asked for.
  write->footer(WriteHelpFooter());
  // The parser puts no check on --vid and --pid; RunEepromWrite receives them as typed.
  write
      ->add_option("--vid", o.write.vid,
                   "Vendor ID: 4 hex digits as lsusb prints them (0403, 60a1), with or without 0x; a Vendor "
                   "ID other than 0403 needs --force-vid")
      ->type_name("HEX");
  write->add_option("--pid", o.write.pid, "Product ID: 4 hex digits, as --vid (6001, 0x6010)")
      ->type_name("HEX");
  write->add_option("--manufacturer", o.write.manufacturer,
                    "Manufacturer: at most 32 characters, and the room the strings share (below)");
  write->add_option("--manufacturer-id", o.write.manufacturerId,
                    "Manufacturer ID: at most 16 characters; not stored, the adapter reads it back as the "
                    "serial number's leading letters");
  write->add_option("--description", o.write.description,
                    "Description: at most 64 characters, and the room the strings share (below)");
  write->add_option("--serial", o.write.serial,
                    "Serial number: at most 16 characters, and the room the strings share (below)");
  write->add_option("--max-power", o.write.maxPower, "Maximum current, mA: 0 to 510, even (steps of 2 mA)")
      ->type_name("MA")
      ->check(CLI::Validator([](std::string& value) { return ValidMaxPower(value); }, "MA", "max-power"));
  AddOnOff(*write, "--pnp", o.write.pnp, "Plug and Play");
  AddOnOff(*write, "--self-powered", o.write.selfPowered, "Powered by the device (on) or by USB (off)");
  AddOnOff(*write, "--remote-wakeup", o.write.remoteWakeup, "Remote wake-up");
  write->add_option("--usb", o.write.usb, "USB version (BM, FT2232C)")->check(CLI::IsMember({"1.1", "2.0"}));
  AddOnOff(*write, "--serial-enable", o.write.serialEnable,
           "Serial Number Enable (BM, FT2232C, 232R, 2232H, 4232H, 232H)");
  // Only the spelling of the channel can be judged at this point: no adapter is open during
  // parsing, so its type is still unknown.
  const auto channelCheck = CLI::Validator([](std::string& value) { return ValidChannelSpec(value); },
                                           "MODE,DRIVER,CURRENT", "channel");
  const std::string channelHelp =
      "FT2232C channel: MODE uart|fifo|cpu-fifo|fast-serial, DRIVER d2xx|vcp, CURRENT normal|high; an empty "
      "part keeps the adapter's value";
  write->add_option("--channel-a", o.write.channelA, channelHelp)->check(channelCheck);
  write->add_option("--channel-b", o.write.channelB, channelHelp)->check(channelCheck);
  write->add_flag("--force-vid", o.write.forceVid, "Keep a Vendor ID other than 0403");
  write->add_flag("--drop-user-area", o.write.dropUserArea, "Do not keep the User Area across the write");
  // The parser does not tie this flag to --serial; both values are handed to RunEepromWrite as
  // they stand.
  write->add_flag("--from-defaults", o.write.fromDefaults,
                  "Fields not given take the configurator's defaults for the adapter type instead of the "
                  "adapter's values (needed on a blank or unreadable EEPROM unless every field is given); "
                  "needs --serial");
  // Bound to `o.write.yes`, not to `o.yes` as in the other commands, because RunEepromWrite is
  // given nothing but `o.write`.
  AddRestoreYes(*write, o.write.yes);
  AddNoBackup(*write, o.common);
  write->callback([&context, op] {
    Options& o = *op;
    // These copies belong in the callback: at registration the common options still hold their
    // defaults. Without them RunEepromWrite would work on adapter 0 whatever --adapter said, and
    // would ignore --no-backup.
    o.write.adapter = o.common.adapter;
    o.write.noBackup = o.common.noBackup;
    Run(context, [&o](auto& library, Console& console) { return RunEepromWrite(library, console, o.write); });
  });
}

// `eeprom erase`.
void AddEepromErase(CLI::App& eeprom, Context& context, const std::shared_ptr<Options>& op) {
  Options& o = *op;
  auto* erase = eeprom.add_subcommand("erase", "Erase the whole EEPROM");
  AddAdapter(*erase, o.common);
  erase->add_flag("--yes", o.yes, "Answer Yes to the question ahead of the erase");
  AddNoBackup(*erase, o.common);
  erase->callback([&context, op] {
    Options& o = *op;
    Run(context, [&o](auto& library, Console& console) {
      // The last two arguments are both bool, so swapping them would compile and turn --no-backup
      // into a Yes to the erase.
      return RunEepromErase(library, console, o.common.adapter, o.yes, o.common.noBackup);
    });
  });
}

// `eeprom dump`.
void AddEepromDump(CLI::App& eeprom, Context& context, const std::shared_ptr<Options>& op) {
  Options& o = *op;
  auto* dump = eeprom.add_subcommand(
      "dump",
      "Write the raw EEPROM words as text (EEout.txt): a header line, then one line a word (address, its two "
      "bytes as characters, value in hex), Windows-1251, CR LF; a word that cannot be read fails the "
      "command and no file is written");
  AddAdapter(*dump, o.common);
  // The default comes from the initial value of Options::output, which the parser leaves alone
  // when the option is absent; a change there has to be repeated in this help text.
  dump->add_option("--output", o.output,
                   "Dump file (default EEout.txt in the working directory; - for standard output)");
  AddRestoreYes(*dump, o.yes);
  dump->callback([&context, op] {
    Options& o = *op;
    Run(context, [&o](auto& library, Console& console) {
      return RunEepromDump(library, console, o.common.adapter, o.output, o.yes);
    });
  });
}

// `eeprom backup`.
void AddEepromBackup(CLI::App& eeprom, Context& context, const std::shared_ptr<Options>& op) {
  Options& o = *op;
  auto* backup = eeprom.add_subcommand("backup", "Save the raw EEPROM image into FILE");
  AddAdapter(*backup, o.common);
  // FILE gets no existence check because it is the output; `eeprom restore`, which reads it, has
  // one.
  backup->add_option("FILE", o.file, "Image file (- for standard output, not a terminal)")->required();
  backup->callback([&context, op] {
    Options& o = *op;
    Run(context, [&o](auto& library, Console& console) {
      return RunEepromBackup(library, console, o.common.adapter, o.file);
    });
  });
}

// `eeprom restore`.
void AddEepromRestore(CLI::App& eeprom, Context& context, const std::shared_ptr<Options>& op) {
  Options& o = *op;
  auto* restore = eeprom.add_subcommand("restore", "Program the EEPROM from a raw image FILE and verify it");
  AddAdapter(*restore, o.common);
  // The check runs during parsing, so a FILE it refuses ends the command before an adapter library
  // is opened. There is no --yes here: restoring replaces the User Area along with the rest, so
  // there is no kept one to offer.
  restore->add_option("FILE", o.file, "Image file")->required()->check(ExistingInputFile());
  AddNoBackup(*restore, o.common);
  restore->callback([&context, op] {
    Options& o = *op;
    Run(context, [&o](auto& library, Console& console) {
      return RunEepromRestore(library, console, o.common.adapter, o.file, o.common.noBackup);
    });
  });
}

// `ua read`.
void AddUaRead(CLI::App& ua, Context& context, const std::shared_ptr<Options>& op) {
  Options& o = *op;
  auto* uaRead = ua.add_subcommand("read", "Print the User Area text");
  AddAdapter(*uaRead, o.common);
  AddRestoreYes(*uaRead, o.yes);
  uaRead->callback([&context, op] {
    Options& o = *op;
    Run(context, [&o](auto& library, Console& console) {
      return RunUaRead(library, console, o.common.adapter, o.yes);
    });
  });
}

// `ua write`.
void AddUaWrite(CLI::App& ua, Context& context, const std::shared_ptr<Options>& op) {
  Options& o = *op;
  auto* uaWrite = ua.add_subcommand("write", "Write a text into the User Area, zero-filled to its end");
  AddAdapter(*uaWrite, o.common);
  auto* textOption = uaWrite->add_option("--text", o.text, "The text (UTF-8, stored in Windows-1251)");
  auto* fileOption = uaWrite->add_option("--file", o.uaFile, "A file whose bytes are stored as they are")
                         ->check(ExistingInputFile());
  // The parser refuses --text and --file together, but this rule says nothing about a line that
  // has neither; the callback covers that case.
  textOption->excludes(fileOption);
  fileOption->excludes(textOption);
  AddNoBackup(*uaWrite, o.common);
  uaWrite->callback([&context, op, textOption, fileOption] {
    Options& o = *op;
    // With neither option the sum is 0, and the command ends as a usage error before the backend
    // is opened, so no adapter is touched.
    if (textOption->count() + fileOption->count() != 1) {
      std::cerr << "ua write: needs --text or --file\n";
      context.exitCode = kUsage;
      return;
    }
    Run(context, [&o](auto& library, Console& console) {
      std::optional<std::filesystem::path> file;
      // `file` stays empty when --file was not given, so RunUaWrite gets exactly one of its two
      // sources, as it requires.
      if (o.uaFile) file = *o.uaFile;
      return RunUaWrite(library, console, o.common.adapter, o.text, file, o.common.noBackup);
    });
  });
}

// `ua clear`.
void AddUaClear(CLI::App& ua, Context& context, const std::shared_ptr<Options>& op) {
  Options& o = *op;
  auto* uaClear = ua.add_subcommand("clear", "Fill the User Area with zero bytes");
  AddAdapter(*uaClear, o.common);
  uaClear->add_flag("--yes", o.yes, "Answer Yes to the question ahead of the clearing");
  AddNoBackup(*uaClear, o.common);
  uaClear->callback([&context, op] {
    Options& o = *op;
    Run(context, [&o](auto& library, Console& console) {
      // As with the erase, `yes` comes before `noBackup`, and the compiler would not notice the
      // two being swapped.
      return RunUaClear(library, console, o.common.adapter, o.yes, o.common.noBackup);
    });
  });
}

}  // namespace

// Only registers the commands and touches no adapter, so it must run before the application parses
// its arguments. The outcome of the chosen command is left in `context.exitCode` by Run(), or by
// the `ua write` callback on a usage error.
void AddEepromCommands(CLI::App& app, Context& context) {
  auto* eeprom = app.add_subcommand("eeprom", "The adapter's EEPROM descriptor, raw dump and images");
  // Exactly one subcommand is demanded, so a bare `eeprom` is a parse error rather than a command
  // that does nothing and succeeds; `ua` has the same rule.
  eeprom->require_subcommand(1);
  auto* ua = app.add_subcommand("ua", "The User Area of the adapter's EEPROM");
  ua->require_subcommand(1);
  // Every Add function below binds its options to this object and stores a copy of the pointer in
  // its callback, so the object survives the end of this function.
  const auto options = std::make_shared<Options>();
  AddEepromRead(*eeprom, context, options);
  AddEepromWrite(*eeprom, context, options);
  AddEepromErase(*eeprom, context, options);
  AddEepromDump(*eeprom, context, options);
  AddEepromBackup(*eeprom, context, options);
  AddEepromRestore(*eeprom, context, options);
  AddUaRead(*ua, context, options);
  AddUaWrite(*ua, context, options);
  AddUaClear(*ua, context, options);
}

}  // namespace cli

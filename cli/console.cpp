/*
 * Prints the configurator's boxes as lines on the error stream and settles their questions from a
 * flag, from a terminal, or as No when there is neither. Show() sends yes/no boxes through Ask(),
 * which calls AskYesNo() only once it knows there is a terminal and an input stream.
 * DeclinedExitCode() turns a refusal into the command's exit code.
 */
#include "cli/console.h"

#include <iostream>

#include "cli/commands.h"
#include "cli/detail.h"

namespace cli {

using configurator::BoxKind;

bool AskYesNo(Console& console) {
  console.err << "  Yes/No [y/N]: " << std::flush;
  std::string answer;
  // `in` must not be null here. A failed read, such as end of input, leaves the answer empty,
  // which counts as No.
  std::getline(*console.in, answer);
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "д" ||
         answer == "Д" || answer == "да" || answer == "Да";
}

Answer ConsoleDialogs::Ask(BoxKind kind, const std::string& text, bool given, const std::string& flag) {
  console_.err << configurator::BoxLookOf(kind).caption << ": " << text << '\n';
  if (given) {
    console_.err << "  -> Yes (" << flag << ")\n";
    return Answer::Yes;
  }
  if (console_.interactive && console_.in != nullptr) return AskYesNo(console_) ? Answer::Yes : Answer::No;
  console_.err << "  -> No: not a terminal, and " << flag << " was not given (it answers Yes)\n";
  return Answer::NoForWantOfFlag;
}

bool ConsoleDialogs::Show(BoxKind kind, const std::string& text) { return Show(kind, text, std::string()); }

bool ConsoleDialogs::Show(BoxKind kind, const std::string& text, const std::string& detail) {
  if (configurator::BoxLookOf(kind).buttons == configurator::BoxButtons::YesNo)
    return Ask(kind, text, false, "--yes") == Answer::Yes;
  // The exception box's text carries its full stop already (configurator::ExceptionText).
  console_.err << configurator::BoxLookOf(kind).caption << ": " << text << '\n';
  PrintDetail(console_.err, detail);
  return true;
}

// Call it only after a refusal: Answer::Yes would come out as kCancelled too.
int DeclinedExitCode(Answer answer) { return answer == Answer::NoForWantOfFlag ? kUsage : kCancelled; }

}  // namespace cli

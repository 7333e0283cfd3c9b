// Where a command prints and where it gets answers from, and the configurator's boxes on the console.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "configurator/core/dialogs.h"

namespace cli {

struct Console {
  std::ostream& out;           // results (descriptor, User Area text)
  std::ostream& err;           // every message
  std::istream* in = nullptr;  // answers to questions, read only when `interactive`
  bool interactive = false;    // standard input is a terminal
  // The global options that chose the backend ("--bench DIR"), for the command lines a notice prints.
  std::string backendArgs = {};
  // Called by a descriptor write (eeprom write, eeprom restore) between the descriptor and the User Area
  // write-back: a test stops the command exactly there. Nothing when empty.
  std::function<void(Console&)> beforeUserAreaWriteBack = {};
};

// Asks for a Yes/No answer at the terminal ("  Yes/No [y/N]: ") and reads it: true for y, yes, д, да (any
// case of the first letter).
bool AskYesNo(Console& console);

// How a question was answered.
enum class Answer { Yes, No, NoForWantOfFlag };

// The configurator's boxes on the console: "<caption>: <text>" on the error stream, and the adapter
// library's detail, when there is one, on the lines after it, each indented by two blanks. A question is
// answered Yes when the command line gave the confirming flag; otherwise the user is asked at a terminal,
// and elsewhere the answer is No, with the flag named.
class ConsoleDialogs : public configurator::Dialogs {
 public:
  explicit ConsoleDialogs(Console& console) : console_(console) {}

  // Prints the question and answers it: Yes when `given` (the flag `flag` was on the line), else at a
  // terminal the user's answer, else No for want of the flag.
  Answer Ask(configurator::BoxKind kind, const std::string& text, bool given, const std::string& flag);

  // Boxes of every kind; a question is answered as Ask() does without its flag given (--yes).
  bool Show(configurator::BoxKind kind, const std::string& text) override;
  bool Show(configurator::BoxKind kind, const std::string& text, const std::string& detail) override;

 private:
  Console& console_;
};

// The exit code of a command whose question was answered No: cancelled at the terminal, a usage error
// for want of the flag.
int DeclinedExitCode(Answer answer);

}  // namespace cli

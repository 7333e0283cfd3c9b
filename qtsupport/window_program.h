// What both window programs do around their windows. Before Qt starts: read the options every program
// shares (adapter/program_options.h) and answer --help, --version and a usage error on the terminal, so
// that none of them needs a display. Then: make the application with its name, icon and Qt's Russian
// texts, start the adapter backend, and say "Нет доступа к адаптерам: …" in the program's own error box
// when a backend asked for by name cannot be used.
#pragma once

#include <QApplication>
#include <QIcon>
#include <QString>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "adapter/backend.h"
#include "adapter/program_options.h"

namespace qtsupport {

struct WindowProgram {
  std::string command;    // the program's name on the command line: "quorin7box"
  std::string purpose;    // the line under "Usage" in --help
  std::string exitCodes;  // the last line of --help
  // Makes the application from Qt's arguments (QApplication or the program's own kind of it), with what
  // only this program sets on it.
  std::function<std::unique_ptr<QApplication>(int& argc, char** argv)> makeApplication;
  QString applicationName;
  std::function<QIcon()> icon;  // made once the application exists
  // Shows `text` in the program's error box: the backend asked for cannot be used.
  std::function<void(const QString& text)> showStartFailure;
  // Opens the windows on the started backend and runs them until they are closed; returns the exit code.
  std::function<int(QApplication& app, adapter::StartedBackend& started)> run;
  // When set, an exception out of the start or the windows ends here (the application still exists),
  // and what it returns is the exit code; without it the exception goes on.
  std::function<int(const std::exception& e)> onException;
};

// The text of --help: usage, the shared options, Qt's options that are passed on, the exit codes.
std::string WindowHelp(const WindowProgram& program);

// Answers --help and --version on `out`, a usage error on `err`, and returns the exit code (0 or 2);
// nullopt when the options are good and the program goes on.
std::optional<int> AnswerWithoutWindow(const WindowProgram& program, const adapter::ProgramOptions& options,
                                       std::ostream& out, std::ostream& err);

// The text of the error box when a backend asked for by name cannot be used.
QString NoAdapterAccessText(const std::string& reason);

// The whole of a window program's main().
int RunWindowProgram(int argc, char** argv, const WindowProgram& program);

}  // namespace qtsupport

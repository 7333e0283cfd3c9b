#include "qtsupport/window_program.h"

#include <iostream>
#include <vector>

#include "qtsupport/translation.h"

namespace qtsupport {

std::string WindowHelp(const WindowProgram& program) {
  return "Usage: " + program.command + " [--bench DIR | --d2xx[=PATH]] [Qt options]\n" + program.purpose +
         "\n\nOptions:\n" + adapter::CommonOptionsHelp() +
         "\nQt options, passed on to Qt (with one dash or two):\n" +
         adapter::PassedOptionsHelp(adapter::kQtOptions) +
         "\nWithout --bench or --d2xx, real adapters are used through libftdi.\n" + program.exitCodes + "\n";
}

std::optional<int> AnswerWithoutWindow(const WindowProgram& program, const adapter::ProgramOptions& options,
                                       std::ostream& out, std::ostream& err) {
  if (options.help) {
    out << WindowHelp(program) << std::flush;
    return 0;
  }
  if (options.version) {
    // Q7_VERSION is the CMake project's version.
    out << program.command << " " << Q7_VERSION << "\n" << std::flush;
    return 0;
  }
  if (!options.error.empty()) {
    err << options.error << "\n" << adapter::kUsageHint << "\n" << std::flush;
    return 2;
  }
  return std::nullopt;
}

QString NoAdapterAccessText(const std::string& reason) {
  return QStringLiteral("Нет доступа к адаптерам: %1").arg(QString::fromStdString(reason));
}

int RunWindowProgram(int argc, char** argv, const WindowProgram& program) {
  const adapter::ProgramOptions options = adapter::ReadProgramOptions(
      std::vector<std::string>(argv + std::min(argc, 1), argv + argc), adapter::OptionRules::Windows());
  if (auto answered = AnswerWithoutWindow(program, options, std::cout, std::cerr)) return *answered;

  // Qt keeps argc and argv for the application's life: the program's name and Qt's own options.
  std::vector<std::string> qtWords = {argc > 0 ? argv[0] : program.command};
  qtWords.insert(qtWords.end(), options.rest.begin(), options.rest.end());
  std::vector<char*> qtArgv;
  for (std::string& word : qtWords) qtArgv.push_back(word.data());
  qtArgv.push_back(nullptr);
  int qtArgc = static_cast<int>(qtWords.size());

  UseRussianSystemLocale();
  const std::unique_ptr<QApplication> app = program.makeApplication(qtArgc, qtArgv.data());
  KeepCNumbers();
  auto start = [&] {
    QApplication::setApplicationName(program.applicationName);
    QApplication::setWindowIcon(program.icon());
    // Without Qt's translations installed, Qt's own texts stay English. Loading them waits until the first
    // window is painted, unless a box must be shown before.
    InstallQtRussianAfterFirstPaint(*app);
    // Without USB support on the machine the program still runs, with no adapters, and says so once.
    // A bench folder that is none is told in the windows' language; what is wrong inside a bench's files
    // is told as the bench tells it.
    if (options.backend.kind == adapter::BackendKind::Bench) {
      if (const std::string problem = adapter::BenchFolderProblem(options.backend.benchDir, true);
          !problem.empty()) {
        InstallQtRussian(*app);
        program.showStartFailure(NoAdapterAccessText(problem));
        return 1;
      }
    }
    adapter::StartedBackend started = adapter::StartBackend(options.backend);
    if (!started.library) {
      InstallQtRussian(*app);
      program.showStartFailure(NoAdapterAccessText(started.error));
      return 1;
    }
    if (!started.unavailable.empty()) InstallQtRussian(*app);  // the windows say so in a box at once
    return program.run(*app, started);
  };
  if (!program.onException) return start();
  try {
    return start();
  } catch (const std::exception& e) {
    InstallQtRussian(*app);
    return program.onException(e);
  }
}

}  // namespace qtsupport

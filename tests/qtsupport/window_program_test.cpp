// What both window programs' main() share (qtsupport/window_program.h), run in this process with a
// made-up program on the offscreen platform: Qt's options reach the application and the shared ones do
// not, the application gets its name, icon and Qt's Russian texts (once its first window is painted, or
// before a box shown earlier), a backend named by the options that cannot be used ends in the program's own
// box with "Нет доступа к адаптерам: …", and what needs no window is answered before an application is made.
#include "qtsupport/window_program.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QTest>
#include <QTranslator>
#include <QWidget>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "adapter/sim/demo_bench.h"
#include "qtsupport/translation.h"
#include "tests/scoped_env.h"

namespace qtsupport {
namespace {

class WindowProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("q7-window-program-");
    ASSERT_FALSE(dir_.empty());
    std::string error;
    ASSERT_TRUE(adapter::sim::CreateDemoBench(dir_ / "bench", {}, error)) << error;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A program that records what it was given; `run` is its windows.
  WindowProgram Program(std::function<int(QApplication&, adapter::StartedBackend&)> run) {
    WindowProgram program;
    program.command = "q7-test";
    program.purpose = "A test of the window programs' start.";
    program.exitCodes = "Exit codes: 0 closed.";
    program.makeApplication = [this](int& argc, char** argv) {
      ++applicationsMade_;
      return std::make_unique<QApplication>(argc, argv);
    };
    program.applicationName = QStringLiteral("Q7Test");
    program.icon = [] {
      QPixmap pixmap(16, 16);
      pixmap.fill(Qt::red);
      return QIcon(pixmap);
    };
    program.showStartFailure = [this](const QString& text) {
      failures_.push_back(text);
      // A box shown before any window speaks Russian too.
      failureInRussian_.push_back(QCoreApplication::instance()->findChild<QTranslator*>() != nullptr);
    };
    program.run = std::move(run);
    return program;
  }

  int Run(const WindowProgram& program, std::vector<std::string> args) {
    args.insert(args.begin(), "q7-test");
    std::vector<char*> argv;
    for (auto& word : args) argv.push_back(word.data());
    argv.push_back(nullptr);
    return RunWindowProgram(static_cast<int>(args.size()), argv.data(), program);
  }

  std::filesystem::path dir_;
  int applicationsMade_ = 0;
  std::vector<QString> failures_;
  std::vector<bool> failureInRussian_;
};

TEST_F(WindowProgramTest, QtGetsItsOptionsAndTheWindowsTheBenchNamed) {
  QStringList arguments;
  QString name;
  bool icon = false, russianBeforePaint = true, russian = false, rightToLeft = false;
  QLocale::Language systemLanguage = QLocale::AnyLanguage;
  char half[8] = {};
  std::string characters;
  // The C library's characters as the user's environment names them, and the state a program starts in.
  const std::string userCharacters = std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_ALL, "C");
  DWORD adapters = 0;
  const WindowProgram program = Program([&](QApplication& app, adapter::StartedBackend& started) {
    arguments = QCoreApplication::arguments();
    name = QCoreApplication::applicationName();
    icon = !QApplication::windowIcon().isNull();
    // Qt's catalogue is loaded right after the first window is painted, not before.
    russianBeforePaint = app.findChild<QTranslator*>() != nullptr;
    QWidget window;
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(20);
    russian = app.findChild<QTranslator*>() != nullptr;
    rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    systemLanguage = QLocale::system().language();
    std::snprintf(half, sizeof half, "%.1f", 0.5);
    characters = std::setlocale(LC_CTYPE, nullptr);
    EXPECT_TRUE(started.unavailable.empty());
    EXPECT_EQ(started.library->FT_ListDevices(&adapters, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    return 7;
  });
  const std::string bench = (dir_ / "bench").string();
  EXPECT_EQ(Run(program, {"-platform", "offscreen", "--bench", bench, "-reverse"}), 7);
  EXPECT_EQ(arguments, QStringList({"q7-test"}));  // Qt takes its own options out of the list
  EXPECT_TRUE(rightToLeft);                        // ... after acting on them
  EXPECT_EQ(name, "Q7Test");
  EXPECT_TRUE(icon);
  // Qt's Russian texts are there whenever the machine has Qt's translations.
  EXPECT_FALSE(russianBeforePaint);
  EXPECT_EQ(russian, QTranslator().load(QString::fromLatin1(kQtRussianCatalog), QtTranslationsFolder()));
  // The file dialogs' sizes and dates are Russian (Qt's system locale), the C library's numbers are not.
  if (const char* all = std::getenv("LC_ALL"); all == nullptr || *all == '\0')
    EXPECT_EQ(systemLanguage, QLocale::Russian);
  EXPECT_STREQ(half, "0.5");
  // Whether or not the machine has a Russian locale, the C library keeps the user's characters.
  EXPECT_EQ(characters, userCharacters);
  EXPECT_EQ(adapters, 3u);  // the demo bench: a BM adapter and the two channels of an FT2232C
  EXPECT_TRUE(failures_.empty());
}

TEST_F(WindowProgramTest, ABackendNamedThatCannotBeUsedEndsInTheProgramsBox) {
  int windows = 0;
  const WindowProgram program = Program([&](QApplication&, adapter::StartedBackend&) { return ++windows; });
  // A folder that is no bench is told in Russian, as the rest of the window is.
  std::filesystem::create_directory(dir_ / "empty");
  std::ofstream(dir_ / "plain.txt") << "x";
  const struct {
    std::string folder;
    std::string text;
  } cases[] = {
      {(dir_ / "no-bench").string(),
       "Нет доступа к адаптерам: нет папки стенда \"" + (dir_ / "no-bench").string() + "\""},
      {(dir_ / "plain.txt").string(),
       "Нет доступа к адаптерам: \"" + (dir_ / "plain.txt").string() + "\" — файл, а не папка стенда"},
      {(dir_ / "empty").string(),
       "Нет доступа к адаптерам: в папке \"" + (dir_ / "empty").string() +
           "\" нет стенда (нет bench.json); стенд создаёт команда \"quorin7box-cli bench init ПАПКА\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    failures_.clear();
    EXPECT_EQ(Run(program, {"-platform", "offscreen", "--bench", c.folder}), 1);
    EXPECT_EQ(windows, 0);
    ASSERT_EQ(failures_.size(), 1u);
    EXPECT_EQ(failures_[0].toStdString(), c.text);
    EXPECT_EQ(failureInRussian_.back(),
              QTranslator().load(QString::fromLatin1(kQtRussianCatalog), QtTranslationsFolder()));
  }
}

TEST_F(WindowProgramTest, AnExceptionEndsWhereTheProgramSays) {
  WindowProgram program =
      Program([](QApplication&, adapter::StartedBackend&) -> int { throw std::runtime_error("сбой"); });
  std::string seen;
  program.onException = [&](const std::exception& e) {
    seen = e.what();
    EXPECT_NE(QCoreApplication::instance(), nullptr);  // the program's box still has its application
    return 5;
  };
  EXPECT_EQ(Run(program, {"-platform", "offscreen", "--bench", (dir_ / "bench").string()}), 5);
  EXPECT_EQ(seen, "сбой");
}

// --help, --version and usage errors make no application, so they need no display.
TEST_F(WindowProgramTest, WhatNeedsNoWindowIsAnsweredWithoutOne) {
  const WindowProgram program = Program([](QApplication&, adapter::StartedBackend&) { return 0; });
  struct Case {
    std::vector<std::string> args;
    std::optional<int> exitCode;
    std::string out, err;
  };
  const Case cases[] = {
      {{"--help"},
       0,
       "Usage: q7-test [--bench DIR | --d2xx[=PATH]] [Qt options]\nA test of the window programs' start.\n",
       ""},
      {{"--version", "--bogus"}, 0, "q7-test " Q7_VERSION "\n", ""},
      {{"--bogus"},
       2,
       "",
       "The following argument was not expected: --bogus\nRun with --help for more information.\n"},
      {{"--bench", "b", "-reverse"}, std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::ostringstream out, err;
    const auto answered = AnswerWithoutWindow(
        program, adapter::ReadProgramOptions(c.args, adapter::OptionRules::Windows()), out, err);
    EXPECT_EQ(answered, c.exitCode);
    EXPECT_EQ(out.str().substr(0, c.out.size()), c.out);
    EXPECT_EQ(err.str(), c.err);
  }
  EXPECT_EQ(Run(program, {"-platform"}), 2);
  EXPECT_EQ(applicationsMade_, 0);
}

}  // namespace
}  // namespace qtsupport

// Runs the built quorin7box-cli (or another built program) in a child process with a chosen working
// directory and environment, and collects its exit code, standard output and standard error.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scoped_env.h"

namespace cli::testing {

struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// In a forked child whose streams are set up: becomes `program` with `args`.
[[noreturn]] inline void ExecProgram(std::string program, std::vector<std::string> args) {
  std::vector<char*> argv = {program.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

// In a forked child whose streams are set up: becomes the built quorin7box-cli with `args`.
[[noreturn]] inline void ExecCli(std::vector<std::string> args) { ExecProgram(Q7_CLI_PATH, std::move(args)); }

// In a forked child: standard input and output on /dev/null, standard error into `errFile` (truncated).
inline void KeepOnlyStderr(const std::filesystem::path& errFile) {
  const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int null = ::open("/dev/null", O_RDWR);
  if (err < 0 || null < 0) ::_exit(127);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(err, 2);
}

// Runs `program` with `args` in `workDir`. `env` entries are set (or, with an empty value, removed) on top
// of the test's own environment.
inline CliResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::filesystem::path& workDir,
                            const std::map<std::string, std::string>& env = {},
                            const std::string& input = {}) {
  const std::filesystem::path outFile = workDir / ".cli-stdout";
  const std::filesystem::path errFile = workDir / ".cli-stderr";
  const std::filesystem::path inFile = workDir / ".cli-stdin";
  std::ofstream(inFile, std::ios::binary) << input;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(inFile.c_str(), O_RDONLY);
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(workDir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const auto& [name, value] : env) {
      if (value.empty()) {
        ::unsetenv(name.c_str());
      } else {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    }
    ExecProgram(program, args);
  }
  CliResult result;
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFileText(outFile);
  result.err = ReadFileText(errFile);
  return result;
}

// Runs the built quorin7box-cli, as RunProgram does.
inline CliResult RunCli(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                        const std::map<std::string, std::string>& env = {}, const std::string& input = {}) {
  return RunProgram(Q7_CLI_PATH, args, workDir, env, input);
}

// A temporary folder with a bench made by `bench init` in "bench" and a "state" folder for the automatic
// backups; removed after the test.
class CliBenchTest : public ::testing::Test {
 protected:
  explicit CliBenchTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    dir_ = testing_support::MakeTempDir(prefix_);
    ASSERT_FALSE(dir_.empty());
    bench_ = dir_ / "bench";
    state_ = dir_ / "state";
    const CliResult init = RunCli({"bench", "init", bench_.string()}, dir_);
    ASSERT_EQ(init.exitCode, 0) << init.err;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_, bench_, state_;

 private:
  std::string prefix_;
};

}  // namespace cli::testing

// The kinds of path a user can name as the file a command writes, made in a test folder: what each is
// before the write, and what a correct write leaves. Shared by the helper's own test and the commands'.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_support {

enum class TargetKind {
  New,           // nothing there yet
  Regular,       // a file with old content
  Link,          // a link to a file with old content
  DanglingLink,  // a link to a name that does not exist, in a folder that does
  Chain,         // a link to a link to a file
  Fifo,
  CharDevice,  // a device node like /dev/null (made in the folder; a link to /dev/null where mknod fails)
  Socket,
  Directory,
};

struct TargetCase {
  const char* name;
  TargetKind kind;
  bool written;      // the write must succeed and the content land in `File()`
  const char* what;  // for a refusal: a word the message must hold (English)
  const char* whatRu;
};

inline const std::vector<TargetCase>& TargetCases() {
  static const std::vector<TargetCase> cases = {
      {"new file", TargetKind::New, true, "", ""},
      {"regular file", TargetKind::Regular, true, "", ""},
      {"link to a file", TargetKind::Link, true, "", ""},
      {"dangling link", TargetKind::DanglingLink, true, "", ""},
      {"chain of links", TargetKind::Chain, true, "", ""},
      {"FIFO", TargetKind::Fifo, false, "FIFO", "FIFO"},
      {"character device", TargetKind::CharDevice, false, "character device", "символьное устройство"},
      {"socket", TargetKind::Socket, false, "socket", "сокет"},
      {"directory", TargetKind::Directory, false, "directory", "каталог"},
  };
  return cases;
}

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes `path` of the given kind. `File()` is where the content of a successful write must land: the
// path itself, or the file at the end of its links.
class Target {
 public:
  static constexpr const char* kOld = "old content\n";

  Target(const std::filesystem::path& folder, const std::string& name, TargetKind kind)
      : path_(folder / name), file_(path_), kind_(kind) {
    namespace fs = std::filesystem;
    switch (kind) {
      case TargetKind::New:
        break;
      case TargetKind::Regular:
        std::ofstream(path_, std::ios::binary) << kOld;
        break;
      case TargetKind::Link:
        file_ = folder / (name + ".real");
        std::ofstream(file_, std::ios::binary) << kOld;
        fs::create_symlink(file_.filename(), path_);
        break;
      case TargetKind::DanglingLink:
        fs::create_directories(folder / "elsewhere");
        file_ = folder / "elsewhere" / (name + ".real");
        fs::create_symlink(fs::path("elsewhere") / file_.filename(), path_);
        break;
      case TargetKind::Chain:
        file_ = folder / (name + ".real");
        std::ofstream(file_, std::ios::binary) << kOld;
        fs::create_symlink(file_, folder / (name + ".middle"));
        fs::create_symlink(name + ".middle", path_);
        break;
      case TargetKind::Fifo:
        ::mkfifo(path_.c_str(), 0644);
        break;
      case TargetKind::CharDevice:
        // The null device's numbers, in the test's own folder: a faulty write that replaced the node
        // would harm nothing outside it.
        if (::mknod(path_.c_str(), S_IFCHR | 0644, ::makedev(1, 3)) != 0)
          fs::create_symlink("/dev/null", path_);
        break;
      case TargetKind::Socket: {
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.string().copy(address.sun_path, sizeof address.sun_path - 1);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        break;
      }
      case TargetKind::Directory:
        fs::create_directories(path_);
        break;
    }
    std::error_code ec;
    before_ = fs::symlink_status(path_, ec).type();
  }
  ~Target() {
    if (socket_ >= 0) ::close(socket_);
  }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  const std::filesystem::path& File() const { return file_; }

  // The path is still what it was: a link stays a link, a node stays that node.
  bool Unchanged() const {
    std::error_code ec;
    const auto now = std::filesystem::symlink_status(path_, ec).type();
    return now == before_ || (kind_ == TargetKind::New && now == std::filesystem::file_type::regular);
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path file_;
  TargetKind kind_;
  int socket_ = -1;
  std::filesystem::file_type before_ = std::filesystem::file_type::none;
};

// Files of the folder (recursively) whose name marks a temporary file of a writer.
inline std::vector<std::string> Temporaries(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp") != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

}  // namespace testing_support

/*
 * Turns the result codes of the file helpers into one sentence for the user, in English or
 * Russian. DescribeOpenFailure and DescribeWriteFailure choose the sentence by failure code and
 * fill it in with FileKindName for special files and ErrorText for errno values. Nothing here
 * touches the disk or keeps state, so the text depends on the result and path passed in, plus the
 * system's own message where ErrorText falls back to it.
 */
#include "common/file_messages.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/file_open.h"
#include "common/file_write.h"

namespace common {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

}  // namespace

// The returned views point at string literals, so they stay valid for the life of the program. The
// wording has to fit after "is" or "это" in the callers' sentences.
std::string_view FileKindName(mode_t mode, Language language) {
  const bool ru = language == Language::Russian;
  if (S_ISCHR(mode)) return ru ? "символьное устройство" : "a character device";
  if (S_ISBLK(mode)) return ru ? "блочное устройство" : "a block device";
  if (S_ISFIFO(mode)) return ru ? "именованный канал (FIFO)" : "a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return ru ? "сокет" : "a socket";
  if (S_ISDIR(mode)) return ru ? "каталог" : "a directory";
  return ru ? "не обычный файл" : "not a regular file";
}

// Takes the error number as an argument instead of reading errno, which later calls may have
// changed by the time the message is built. A code without a Russian text leaves the switch and
// gets the strerror message, as English does for every code.
std::string ErrorText(int errorNumber, Language language) {
  if (language == Language::Russian) {
    switch (errorNumber) {
      case EACCES:
        return "нет прав доступа";
      case EPERM:
        return "операция не разрешена";
      case EROFS:
        return "файловая система доступна только для чтения";
      case ENOSPC:
        return "нет места на диске";
      case EDQUOT:
        return "превышена дисковая квота";
      case ENOENT:
        return "нет такого файла или каталога";
      case ENOTDIR:
        return "часть пути не является каталогом";
      case EISDIR:
        return "это каталог";
      case ENAMETOOLONG:
        return "слишком длинное имя файла";
      case ELOOP:
        return "слишком длинная цепочка символических ссылок";
      // EMFILE is the limit of this process and ENFILE that of the whole system; the user gets the
      // same text for both.
      case EMFILE:
      case ENFILE:
        return "открыто слишком много файлов";
      case EFBIG:
        return "файл слишком велик";
      case EIO:
        return "ошибка ввода-вывода";
      case EBUSY:
      case ETXTBSY:
        return "файл занят";
      case EEXIST:
        return "файл уже существует";
      default:
        break;
    }
  }
  return std::strerror(errorNumber);
}

// `kind` is read only for NotAFile and `errorNumber` only for System, so the other failures need
// neither. A result without a failure gives an empty string.
std::string DescribeOpenFailure(const OpenResult& result, const fs::path& path, Language language) {
  const bool ru = language == Language::Russian;
  const std::string quoted = "\"" + path.string() + "\"";
  switch (result.failure) {
    case OpenFailure::Missing:
      return ru ? "файл " + quoted + " не найден" : path.string() + ": no such file";
    case OpenFailure::NotAFile:
      // The view is copied into a std::string because operator+ does not join a string and a
      // string_view before C++26.
      return ru ? "файл " + quoted + " не открыт: это " + std::string(FileKindName(result.kind, language)) +
                      ", а не обычный файл"
                : path.string() + ": is " + std::string(FileKindName(result.kind, language)) +
                      ", not a regular file";
    case OpenFailure::System:
      return ru ? "файл " + quoted + " не открыт: " + ErrorText(result.errorNumber, language)
                : path.string() + ": cannot be opened (" + ErrorText(result.errorNumber, language) + ")";
    case OpenFailure::None:
      break;
  }
  return {};
}

std::string DescribeWriteFailure(const WriteResult& result, const fs::path& target, Language language) {
  const bool ru = language == Language::Russian;
  const fs::path& resolved = result.resolved;
  // An empty `resolved` means there is no link target to show. With target out.hex and resolved
  // /data/out.hex, the name below becomes "out.hex (a link to /data/out.hex)".
  const bool viaLink = !resolved.empty() && resolved != target;
  // Handled ahead of the switch because the folder is at fault here, not the file, so the name
  // with its link note is not needed.
  if (result.failure == WriteFailure::FolderNotWritable) {
    // A bare file name has an empty parent path: out.hex is reported with the folder ".",
    // data/out.hex with "data".
    const fs::path folder = resolved.parent_path().empty() ? fs::path(".") : resolved.parent_path();
    return ru ? "в каталоге " + Quoted(folder) +
                    " нельзя создать файл: " + ErrorText(result.errorNumber, language)
              : target.string() + ": cannot be written (folder " + folder.string() + ": " +
                    ErrorText(result.errorNumber, language) + ")";
  }
  std::string name;
  if (ru) {
    name = Quoted(target) + (viaLink ? " (ссылка на " + Quoted(resolved) + ")" : "");
  } else {
    name = target.string() + (viaLink ? " (a link to " + resolved.string() + ")" : "");
  }
  switch (result.failure) {
    case WriteFailure::NotAFile:
      return ru ? "файл " + name + " не записан: это " + std::string(FileKindName(result.kind, language)) +
                      ", а записать можно только обычный файл или ссылку на него"
                : name + ": is " + std::string(FileKindName(result.kind, language)) +
                      ", not a file; only a regular file (or a link to one) is written";
    case WriteFailure::Exists:
      return ru ? "файл " + name + " уже существует" : name + ": already exists";
    case WriteFailure::NoFolder: {
      // Behind a link the missing folder is the one the link leads to, not the one that holds the
      // link: for a link out.hex to /data/new/out.hex it is /data/new.
      const fs::path folder = (viaLink ? resolved : target).parent_path();
      return ru ? "не удалось записать файл " + name + ": нет каталога " + Quoted(folder)
                : name + ": cannot be written (no folder " + folder.string() + ")";
    }
    case WriteFailure::TooManyLinks:
      return ru ? "не удалось записать файл " + name + ": слишком длинная цепочка символических ссылок"
                : name + ": cannot be written (too many levels of symbolic links)";
    case WriteFailure::System:
      return ru ? "не удалось записать файл " + name + ": " + ErrorText(result.errorNumber, language)
                : name + ": cannot be written (" + ErrorText(result.errorNumber, language) + ")";
    // FolderNotWritable has already returned above; it is listed so that the switch names each
    // value without a default, which lets the compiler warn about a newly added one.
    case WriteFailure::FolderNotWritable:
    case WriteFailure::None:
      break;
  }
  return {};
}

}  // namespace common

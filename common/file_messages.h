// The suite's texts for files that cannot be opened or written, in the language of the command they belong
// to. The file helpers (common/file_open.h, common/file_write.h) report what happened as codes; the callers
// phrase the messages with these.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace common {

struct OpenResult;
struct WriteResult;

enum class Language { English, Russian };

// What a non-regular file is, in words: "a FIFO (named pipe)", "именованный канал (FIFO)", ...
std::string_view FileKindName(mode_t mode, Language language);

// The reason of a failed call in the user's language: the system's message, in Russian for the errors a
// user meets with files (no rights, a read-only file system, no space, ...).
std::string ErrorText(int errorNumber, Language language);

// What a refused or failed open means, naming the file: "<path>: is a FIFO (named pipe), not a regular
// file" / "файл "<path>" не открыт: это именованный канал (FIFO), а не обычный файл".
std::string DescribeOpenFailure(const OpenResult& result, const std::filesystem::path& path,
                                Language language);

// Why a write of `target` (as the user named it) failed, naming the path, where a link led and what a
// refused special file is: "файл "<path>" не записан: это ..." / "<path>: cannot be written (...)".
std::string DescribeWriteFailure(const WriteResult& result, const std::filesystem::path& target,
                                 Language language);

}  // namespace common

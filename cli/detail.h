// The adapter library's detail behind a failed call (AdapterLibrary::LastErrorText), as every command
// prints it: on the lines right after the status text, each line indented by two blanks, so the status
// line stays exactly what it was and the detail reads as belonging to it.
#pragma once

#include <ostream>
#include <string_view>

namespace cli {

// Nothing for an empty detail; a detail of several lines keeps its lines, a trailing line end is dropped.
inline void PrintDetail(std::ostream& out, std::string_view detail) {
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.remove_suffix(1);
  while (!detail.empty()) {
    const std::size_t end = detail.find('\n');
    std::string_view line = detail.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out << "  " << line << '\n';
    if (end == std::string_view::npos) break;
    detail.remove_prefix(end + 1);
  }
}

}  // namespace cli

// The one listing of attached adapters by description that every program makes: the configurator's and
// the programmer's menus (four buffers of their own, kept in their state) and the command line (a table that
// grows to the count the library reports).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "adapter/adapter_library.h"

namespace adapter {

inline constexpr DWORD kListByDescription = FT_LIST_ALL | FT_OPEN_BY_DESCRIPTION;  // 0x20000002

// Points `table` at `buffers`, in order, with a null end, and lists the descriptions into them: the
// library writes at most one description a buffer and reports the true number of adapters in `count`.
// Position k is the index that opens that adapter.
template <std::size_t N, std::size_t Size>
FT_STATUS ListDescriptions(AdapterLibrary& library, std::array<std::array<char, Size>, N>& buffers,
                           std::array<char*, N + 1>& table, DWORD& count) {
  for (std::size_t i = 0; i < N; ++i) table[i] = buffers[i].data();
  table[N] = nullptr;
  return library.FT_ListDevices(table.data(), &count, kListByDescription);
}

// Every attached adapter's description (the adapter's bytes), for a caller that serves more than four:
// the table starts with four buffers and grows once to the count the library reports, up to `most`.
struct DescriptionListing {
  FT_STATUS status = FT_OK;
  std::string detail;  // the library's detail when the listing failed
  DWORD reported = 0;  // the count the library reported (0 when the listing failed)
  std::vector<std::string> descriptions;
};

inline DescriptionListing ListAllDescriptions(AdapterLibrary& library, std::size_t most = 256) {
  DescriptionListing listing;
  std::size_t tableSize = 4;
  std::vector<std::vector<char>> buffers;
  for (;;) {
    buffers.assign(tableSize, std::vector<char>(kDescriptionBufferSize, '\0'));
    std::vector<char*> table;
    for (auto& buffer : buffers) table.push_back(buffer.data());
    table.push_back(nullptr);
    listing.status = library.FT_ListDevices(table.data(), &listing.reported, kListByDescription);
    if (listing.status != FT_OK) {
      listing.detail = library.LastErrorText();
      listing.reported = 0;
      return listing;
    }
    if (listing.reported <= tableSize || tableSize >= most) break;
    tableSize = std::min<std::size_t>(listing.reported, most);
  }
  const std::size_t shown = std::min<std::size_t>(listing.reported, buffers.size());
  for (std::size_t i = 0; i < shown; ++i) {
    buffers[i].back() = '\0';  // a description that filled its whole buffer still ends inside it
    listing.descriptions.emplace_back(buffers[i].data());
  }
  return listing;
}

}  // namespace adapter

#include "adapter/sim/board.h"

namespace adapter::sim {

std::unique_ptr<PinDevice> CreateBoard(const nlohmann::json&, const std::filesystem::path&, std::string& error) {
  error = "the programmer board is not built yet";
  return nullptr;
}

}  // namespace adapter::sim

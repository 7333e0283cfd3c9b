// The programmer board with its KR1878VE1, attached to a simulated adapter's pins.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "adapter/sim/pin_device.h"

namespace adapter::sim {

// Builds the board described by `config` (the "board" object of an adapter channel in the bench file);
// `adapterDir` is the folder where the board keeps the target's memories and what it saw.
// Null and a message in `error` when the configuration is not understood.
std::unique_ptr<PinDevice> CreateBoard(const nlohmann::json& config, const std::filesystem::path& adapterDir,
                                       std::string& error);

}  // namespace adapter::sim

/*
 * Turns the JSON description of a board into a pin device that can be attached to an adapter's
 * channel. CreateBoard is the entry point and wraps ReadBoard, which checks the keys one by one,
 * then their combination, and only then builds the ProgrammerBoard. Both return null on failure
 * with the reason in the error string, so no JSON library exception leaves CreateBoard.
 */
#include "adapter/sim/board.h"

#include "adapter/sim/board_model.h"

namespace adapter::sim {

namespace {

std::unique_ptr<PinDevice> ReadBoard(const nlohmann::json& config, const std::filesystem::path& adapterDir,
                                     std::string& error) {
  if (!config.is_object()) {
    error = "the board must be an object such as {\"ack\": \"instant\"}";
    return nullptr;
  }
  BoardAck ack;
  // Records that the key was present, because a delay of 0 is a legal value and cannot stand for a
  // missing one.
  bool haveDelay = false;
  for (const auto& [key, value] : config.items()) {
    if (key == "ack") {
      if (!value.is_string()) {
        error = "board.ack must be \"instant\", \"delay\", \"dead\" or \"stuck-low\"";
        return nullptr;
      }
      const std::string mode = value.get<std::string>();
      if (mode == "instant") {
        ack.mode = BoardAck::Mode::Instant;
      } else if (mode == "delay") {
        ack.mode = BoardAck::Mode::Delay;
      } else if (mode == "dead") {
        ack.mode = BoardAck::Mode::Dead;
      } else if (mode == "stuck-low") {
        ack.mode = BoardAck::Mode::StuckLow;
      } else {
        error = "board.ack \"" + mode + "\" is not one of \"instant\", \"delay\", \"dead\", \"stuck-low\"";
        return nullptr;
      }
    } else if (key == "frameDelayUs") {
      // The type test comes first: it refuses -1 and 2.5, which the conversion to an unsigned
      // integer would otherwise silently change.
      if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 10'000'000u) {
        error = "board.frameDelayUs must be a whole number of microseconds from 0 to 10000000";
        return nullptr;
      }
      ack.frameDelay = std::chrono::microseconds(value.get<std::uint64_t>());
      haveDelay = true;
    } else {
      error = "board: unknown key \"" + key + "\" (known: ack, frameDelayUs)";
      return nullptr;
    }
  }
  // Checked after the loop, so the result does not depend on the order of the keys.
  if (ack.mode == BoardAck::Mode::Delay && !haveDelay) {
    error = "board.ack \"delay\" needs \"frameDelayUs\"";
    return nullptr;
  }
  // Even {"ack": "dead", "frameDelayUs": 0} is refused here.
  if (ack.mode != BoardAck::Mode::Delay && haveDelay) {
    error = "board.frameDelayUs belongs to \"ack\": \"delay\" only";
    return nullptr;
  }
  return std::make_unique<ProgrammerBoard>(ack, adapterDir);
}

}  // namespace

// {"ack": "instant"} (the default), {"ack": "delay", "frameDelayUs": N}, {"ack": "dead"},
// {"ack": "stuck-low"}. A failure of the JSON library while it is read is a message, as every other fault.
std::unique_ptr<PinDevice> CreateBoard(const nlohmann::json& config, const std::filesystem::path& adapterDir,
                                       std::string& error) {
  try {
    return ReadBoard(config, adapterDir, error);
  } catch (const nlohmann::json::exception& e) {
    error = std::string("board: not understood (") + e.what() + ")";
    return nullptr;
  }
}

}  // namespace adapter::sim

// A configurator wired to the recording fake adapter library, an in-memory form and scripted boxes.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "configurator/core/configurator.h"
#include "configurator/core/memory_form_view.h"
#include "tests/adapter/fake_adapter_library.h"
#include "tests/adapter/last_call_detail.h"

namespace configurator::testing {

// Records every box (kind, text and the library's detail under it) and answers Yes/No boxes from a queue;
// an empty queue answers Yes.
class ScriptedDialogs : public Dialogs {
 public:
  struct Box {
    BoxKind kind;
    std::string text;
    std::string detail = {};
    bool operator==(const Box&) const = default;
  };
  std::vector<Box> shown;
  std::deque<bool> answers;

  bool Show(BoxKind kind, const std::string& text) override { return Show(kind, text, std::string()); }
  bool Show(BoxKind kind, const std::string& text, const std::string& detail) override {
    shown.push_back({kind, text, detail});
    if (BoxLookOf(kind).buttons == BoxButtons::Ok) return true;
    if (answers.empty()) return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void AnswerNext(bool yes) { answers.push_back(yes); }
};

inline void PrintTo(const ScriptedDialogs::Box& box, std::ostream* os) {
  *os << "{" << std::string(BoxLookOf(box.kind).caption) << ", \"" << box.text << "\"";
  if (!box.detail.empty()) *os << ", detail \"" << box.detail << "\"";
  *os << "}";
}

inline ScriptedDialogs::Box Failure(const std::string& text, const std::string& detail = {}) {
  return {BoxKind::Failure, text, detail};
}
inline ScriptedDialogs::Box Done(const std::string& text) { return {BoxKind::Done, text}; }
inline ScriptedDialogs::Box Risk(const std::string& text) { return {BoxKind::ConfirmRisk, text}; }

class ConfiguratorTest : public ::testing::Test {
 protected:
  // The recording fake, with each call's detail replacing the last one as a backend's does.
  adapter::testing::LastCallDetail<adapter::testing::FakeAdapterLibrary> library;
  MemoryFormView view;
  ScriptedDialogs dialogs;
  Configurator configurator{library, view, dialogs};

  FormState& state() { return configurator.State(); }

  // The form after start-up with these adapters listed; nothing opened, no box, no call recorded.
  void StartWith(std::vector<std::string> descriptions) {
    library.descriptions = std::move(descriptions);
    configurator.OnCreate();
    dialogs.shown.clear();
    library.ClearCalls();
  }

  // Start-up and the first adapter opened; the boxes and calls of the open are dropped.
  void OpenFirst(FT_DEVICE type, const adapter::eeprom::Descriptor& descriptor) {
    library.deviceType = type;
    library.descriptor = descriptor;
    StartWith({"Quorin7Box"});
    configurator.N11Click();
    dialogs.shown.clear();
    library.ClearCalls();
  }

  // Lines of the fake's call record starting with `prefix`.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& call : library.Calls()) {
      if (call.rfind(prefix, 0) == 0) out.push_back(call);
    }
    return out;
  }
};

// A descriptor as the adapter returns it; the FT2232C fields are set so a test can tell which group a
// routine used.
inline adapter::eeprom::Descriptor SampleDescriptor() {
  adapter::eeprom::Descriptor d;
  d.record.Signature1 = 0;
  d.record.Signature2 = 0xFFFFFFFF;
  d.record.Version = 1;
  d.record.VendorId = 0x0403;
  d.record.ProductId = 0x6010;
  d.record.MaxPower = 100;
  d.record.PnP = 1;
  d.record.SelfPowered = 0;
  d.record.RemoteWakeup = 1;
  d.record.SerNumEnable = 1;
  d.record.USBVersion = 0x0200;
  d.record.SerNumEnable5 = 0;
  d.record.USBVersion5 = 0x0110;
  d.record.AIsHighCurrent = 1;
  d.record.BIsHighCurrent = 0;
  d.record.IFAIsFifo = 0;
  d.record.IFAIsFifoTar = 1;
  d.record.IFAIsFastSer = 0;
  d.record.AIsVCP = 1;
  d.record.IFBIsFastSer = 1;
  d.record.BIsVCP = 0;
  d.manufacturer = "FTDI";
  d.manufacturerId = "FT";
  d.description = "Quorin7Box";
  d.serialNumber = "FT000001";
  return d;
}

}  // namespace configurator::testing

// A descriptor record with its own string buffers, as the configurator hands it to FT_EE_Read and
// FT_EE_Program: each buffer one byte longer than the longest string the record carries.
#pragma once

#include "adapter/ftd2xx_types.h"

namespace adapter::testing {

struct RecordBuffers {
  char manufacturer[kManufacturerBufferSize + 1] = {};
  char manufacturerId[kManufacturerIdBufferSize + 1] = {};
  char description[kDescriptionBufferSize + 1] = {};
  char serial[kSerialNumberBufferSize + 1] = {};
  FT_PROGRAM_DATA record{};
  RecordBuffers() {
    record.Signature2 = 0xFFFFFFFF;
    record.Version = 1;
    record.Manufacturer = manufacturer;
    record.ManufacturerId = manufacturerId;
    record.Description = description;
    record.SerialNumber = serial;
  }
  RecordBuffers(const RecordBuffers&) = delete;  // the record points into this object
  RecordBuffers& operator=(const RecordBuffers&) = delete;
};

}  // namespace adapter::testing

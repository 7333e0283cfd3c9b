// The configurator reaches the suite's one Windows-1251 codec under its own namespace.
#pragma once

#include "adapter/text/cp1251.h"

namespace configurator {

using adapter::text::Cp1251Length;
using adapter::text::Cp1251ToUtf8;
using adapter::text::FitsCp1251;
using adapter::text::Utf8ToCp1251;

}  // namespace configurator

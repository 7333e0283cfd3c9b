// Everything of the programmer's core in one include.
#pragma once

#include "programmer/core/ids.h"
#include "programmer/core/images.h"
#include "programmer/core/intel_hex.h"
#include "programmer/core/link.h"
#include "programmer/core/sequence.h"
#include "programmer/core/services.h"
#include "programmer/core/state.h"
#include "programmer/core/texts.h"
#include "programmer/core/windows.h"

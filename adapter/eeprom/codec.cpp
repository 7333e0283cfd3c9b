#include "adapter/eeprom/codec.h"

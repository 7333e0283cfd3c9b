// libftdi1 and libusb are loaded when the libftdi backend starts, not when a program starts: a program on
// the bench or the vendor's library neither waits for them nor needs them. The backend's calls into them
// go through functions of the same names (usb_libraries.cpp) that pass each call on to the loaded library.
#pragma once

#include <string>

namespace adapter::libftdi {

// Loads libftdi1 (libftdi1.so.2) and libusb (libusb-1.0.so.0) once. False with a message naming the
// library that cannot be loaded and why. Every way into the backend calls it first.
bool LoadUsbLibraries(std::string& error);

}  // namespace adapter::libftdi

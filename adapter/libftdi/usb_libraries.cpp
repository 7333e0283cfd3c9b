/*
 * Loads libftdi1 and libusb at run time and defines functions with the libraries' own names that
 * forward to them. LoadUsbLibraries triggers the load and reports failure as text; it has to
 * succeed before a forwarder is called. Each forwarder looks up its target through Resolve on its
 * first call and keeps the pointer for later ones. Both paths share the single result held by
 * Loaded, so the load is attempted once per process.
 */
#include "adapter/libftdi/usb_libraries.h"

#include <dlfcn.h>
#include <ftdi.h>
#include <libusb.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace adapter::libftdi {

namespace {

constexpr char kFtdiLibrary[] = "libftdi1.so.2";
constexpr char kUsbLibrary[] = "libusb-1.0.so.0";

// `error` is empty exactly when both handles are set; LoadUsbLibraries relies on that and tests
// the text alone. The handles are not closed, because the forwarders keep pointers into the
// libraries.
struct Libraries {
  void* ftdi = nullptr;
  void* usb = nullptr;
  std::string error;
};

const Libraries& Loaded() {
  // A function-local static is initialized once even when several threads arrive together. A
  // failure is remembered too: installing the library afterwards has no effect until the program
  // restarts.
  static const Libraries libraries = [] {
    Libraries l;
    // libftdi1 brings libusb with it; the second open finds it loaded.
    l.ftdi = ::dlopen(kFtdiLibrary, RTLD_NOW | RTLD_LOCAL);
    // libusb is tried after libftdi1 has loaded. If libftdi1 fails, no further dlopen runs, so the
    // dlerror text below still belongs to the library that the message names.
    if (l.ftdi != nullptr) l.usb = ::dlopen(kUsbLibrary, RTLD_NOW | RTLD_LOCAL);
    if (l.ftdi == nullptr || l.usb == nullptr) {
      // dlerror clears its text once read and may return null, so it is called a single time and
      // the colon is added only when there is a reason to show.
      const char* why = ::dlerror();
      l.error = std::string("библиотека ") + (l.ftdi == nullptr ? kFtdiLibrary : kUsbLibrary) +
                " не загружается" + (why != nullptr ? std::string(": ") + why : std::string());
    }
    return l;
  }();
  return libraries;
}

// The function `name` of the library: its own definition, found in that library alone. Reached only after
// LoadUsbLibraries succeeded (every way into the backend starts there); a call without the library is a
// fault of the program, said and ended here rather than jumping to nowhere.
template <typename Function>
Function Resolve(bool fromFtdi, const char* name) {
  const Libraries& l = Loaded();
  void* library = fromFtdi ? l.ftdi : l.usb;
  // The null check must come before dlsym: glibc treats a null handle as RTLD_DEFAULT and searches
  // the whole program, where it could find the forwarder of the same name and make it call itself.
  void* symbol = library != nullptr ? ::dlsym(library, name) : nullptr;
  if (symbol == nullptr) {
    // The text in parentheses is the load error. It is empty when both libraries loaded but this
    // one lacks the function, for example because the installed library does not provide it.
    std::fprintf(stderr, "quorin7box: %s is not available (%s)\n", name, l.error.c_str());
    std::abort();
  }
  return reinterpret_cast<Function>(symbol);
}

}  // namespace

// `error` is written on failure and left untouched on success, so the return value is what tells
// the two apart. Repeated calls are cheap and give the same answer.
bool LoadUsbLibraries(std::string& error) {
  const Libraries& l = Loaded();
  if (l.error.empty()) return true;
  error = l.error;
  return false;
}

}  // namespace adapter::libftdi

// The functions the backend calls, each passed on to the library loaded above. The prototypes are checked
// against the libraries' own headers: a definition that differed from its declaration would not compile.
#define Q7_PASS_ON(fromFtdi, result, name, parameters, arguments)                          \
  extern "C" result name parameters {                                                      \
    using Function = result(*) parameters;                                                 \
    static const Function function = adapter::libftdi::Resolve<Function>(fromFtdi, #name); \
    return function arguments;                                                             \
  }

// The first argument picks the library: true for libftdi1, false for libusb. For this line the
// macro defines an extern "C" ftdi_new whose static pointer is filled by Resolve with the name
// "ftdi_new"; a second call goes straight through the pointer. The parameter and argument lists
// must name the same values in the same order, since swapping two arguments of compatible types
// would still compile. A further library function used by the backend needs its own line here.
Q7_PASS_ON(true, struct ftdi_context*, ftdi_new, (void), ())
Q7_PASS_ON(true, void, ftdi_free, (struct ftdi_context * ftdi), (ftdi))
Q7_PASS_ON(true, const char*, ftdi_get_error_string, (struct ftdi_context * ftdi), (ftdi))
Q7_PASS_ON(true, void, ftdi_list_free, (struct ftdi_device_list * *devlist), (devlist))
Q7_PASS_ON(true, int, ftdi_read_data_set_chunksize, (struct ftdi_context * ftdi, unsigned int chunksize),
           (ftdi, chunksize))
Q7_PASS_ON(true, int, ftdi_set_interface, (struct ftdi_context * ftdi, enum ftdi_interface interface),
           (ftdi, interface))
Q7_PASS_ON(true, void, ftdi_set_usbdev, (struct ftdi_context * ftdi, struct libusb_device_handle* usbdev),
           (ftdi, usbdev))
Q7_PASS_ON(true, int, ftdi_usb_close, (struct ftdi_context * ftdi), (ftdi))
Q7_PASS_ON(true, int, ftdi_usb_find_all,
           (struct ftdi_context * ftdi, struct ftdi_device_list** devlist, int vendor, int product),
           (ftdi, devlist, vendor, product))
Q7_PASS_ON(true, int, ftdi_usb_open_dev, (struct ftdi_context * ftdi, struct libusb_device* dev), (ftdi, dev))
Q7_PASS_ON(true, int, ftdi_write_data, (struct ftdi_context * ftdi, const unsigned char* buf, int size),
           (ftdi, buf, size))

Q7_PASS_ON(false, int LIBUSB_CALL, libusb_bulk_transfer,
           (libusb_device_handle * dev_handle, unsigned char endpoint, unsigned char* data, int length,
            int* actual_length, unsigned int timeout),
           (dev_handle, endpoint, data, length, actual_length, timeout))
Q7_PASS_ON(false, int LIBUSB_CALL, libusb_claim_interface,
           (libusb_device_handle * dev_handle, int interface_number), (dev_handle, interface_number))
Q7_PASS_ON(false, void LIBUSB_CALL, libusb_close, (libusb_device_handle * dev_handle), (dev_handle))
Q7_PASS_ON(false, int LIBUSB_CALL, libusb_control_transfer,
           (libusb_device_handle * dev_handle, uint8_t request_type, uint8_t bRequest, uint16_t wValue,
            uint16_t wIndex, unsigned char* data, uint16_t wLength, unsigned int timeout),
           (dev_handle, request_type, bRequest, wValue, wIndex, data, wLength, timeout))
Q7_PASS_ON(false, int LIBUSB_CALL, libusb_detach_kernel_driver,
           (libusb_device_handle * dev_handle, int interface_number), (dev_handle, interface_number))
Q7_PASS_ON(false, const char* LIBUSB_CALL, libusb_error_name, (int errcode), (errcode))
Q7_PASS_ON(false, void LIBUSB_CALL, libusb_free_config_descriptor, (struct libusb_config_descriptor * config),
           (config))
Q7_PASS_ON(false, uint8_t LIBUSB_CALL, libusb_get_bus_number, (libusb_device * dev), (dev))
Q7_PASS_ON(false, int LIBUSB_CALL, libusb_get_config_descriptor,
           (libusb_device * dev, uint8_t config_index, struct libusb_config_descriptor** config),
           (dev, config_index, config))
Q7_PASS_ON(false, int LIBUSB_CALL, libusb_get_configuration, (libusb_device_handle * dev, int* config),
           (dev, config))
Q7_PASS_ON(false, uint8_t LIBUSB_CALL, libusb_get_device_address, (libusb_device * dev), (dev))
Q7_PASS_ON(false, int LIBUSB_CALL, libusb_get_device_descriptor,
           (libusb_device * dev, struct libusb_device_descriptor* desc), (dev, desc))
Q7_PASS_ON(false, int LIBUSB_CALL, libusb_get_port_numbers,
           (libusb_device * dev, uint8_t* port_numbers, int port_numbers_len),
           (dev, port_numbers, port_numbers_len))
Q7_PASS_ON(false, int LIBUSB_CALL, libusb_open, (libusb_device * dev, libusb_device_handle** dev_handle),
           (dev, dev_handle))
Q7_PASS_ON(false, int LIBUSB_CALL, libusb_set_configuration,
           (libusb_device_handle * dev_handle, int configuration), (dev_handle, configuration))

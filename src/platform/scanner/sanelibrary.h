#pragma once
// The scanner library: libsane opened at run time on the first scanner command, so the program runs
// where SANE is not installed. Choosing a device and acquiring one picture from it as a
// device-independent bitmap are all the photo editor needs.
//
// SANE keeps its state per process, so the binding is too: every SaneLibrary of one library name
// shares one initialised SANE, which stays loaded and initialised until the process ends.

#include "platform/scanner/saneframes.h"

#include <string>
#include <vector>

namespace kv::scanner {

struct Device {
    std::string name;    // what sane_open takes
    std::string vendor;
    std::string model;
    std::string type;
};

class SaneLibrary {
public:
    static inline const char* kDefaultLibrary = "libsane.so.1";

    explicit SaneLibrary(std::string library = kDefaultLibrary);
    SaneLibrary(const SaneLibrary&) = delete;
    SaneLibrary& operator=(const SaneLibrary&) = delete;

    // Opens the library and binds every entry point the layer calls, then initialises SANE. True
    // once the binding is complete (kept for the rest of the run); false when the library or one
    // entry point is missing or SANE does not start, so the next call tries again.
    bool Bind();
    bool IsBound() const;

    // The devices SANE sees now. Requires Bind(); throws ScanError.
    std::vector<Device> Devices();

    // One picture from `device` (the first device when empty), with the device's current options:
    // the bytes of a DIB, or nothing when the device had nothing to give (cancelled, no document).
    // Requires Bind(); throws ScanError when the device fails or sends what cannot be read.
    std::vector<uint8_t> AcquireDib(const std::string& device);

private:
    struct Api;
    std::string library_;
    const Api* api_ = nullptr;  // the process's binding, once complete
};

} // namespace kv::scanner

#include "platform/scanner/sanelibrary.h"

#include <sane/sane.h>

#include <dlfcn.h>

namespace kv::scanner {

struct SaneLibrary::Api {
    decltype(&::sane_init) init = nullptr;
    decltype(&::sane_exit) exit = nullptr;
    decltype(&::sane_get_devices) getDevices = nullptr;
    decltype(&::sane_open) open = nullptr;
    decltype(&::sane_close) close = nullptr;
    decltype(&::sane_start) start = nullptr;
    decltype(&::sane_get_parameters) getParameters = nullptr;
    decltype(&::sane_read) read = nullptr;
    decltype(&::sane_cancel) cancel = nullptr;
    decltype(&::sane_strstatus) strstatus = nullptr;
};

namespace {

template <typename F>
bool bindOne(void* handle, const char* name, F& to) {
    to = reinterpret_cast<F>(dlsym(handle, name));
    return to != nullptr;
}

} // namespace

SaneLibrary::SaneLibrary(std::string library) : library_(std::move(library)) {}

SaneLibrary::~SaneLibrary() {
    // The library itself stays loaded: backends may leave threads or atexit handlers behind.
    if (initialised_) api_->exit();
}

bool SaneLibrary::IsBound() const { return initialised_; }

bool SaneLibrary::Bind() {
    if (initialised_) return true;
    if (!handle_) handle_ = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return false;
    auto api = std::make_unique<Api>();
    const bool complete = bindOne(handle_, "sane_init", api->init) && bindOne(handle_, "sane_exit", api->exit) &&
                          bindOne(handle_, "sane_get_devices", api->getDevices) &&
                          bindOne(handle_, "sane_open", api->open) && bindOne(handle_, "sane_close", api->close) &&
                          bindOne(handle_, "sane_start", api->start) &&
                          bindOne(handle_, "sane_get_parameters", api->getParameters) &&
                          bindOne(handle_, "sane_read", api->read) && bindOne(handle_, "sane_cancel", api->cancel) &&
                          bindOne(handle_, "sane_strstatus", api->strstatus);
    if (!complete) return false;
    SANE_Int version = 0;
    if (api->init(&version, nullptr) != SANE_STATUS_GOOD) return false;
    api_ = std::move(api);
    initialised_ = true;
    return true;
}

std::vector<Device> SaneLibrary::Devices() {
    if (!initialised_) throw ScanError("Бібліотека сканера не завантажена");
    const SANE_Device** list = nullptr;
    const SANE_Status status = api_->getDevices(&list, SANE_FALSE);
    if (status != SANE_STATUS_GOOD) throw ScanError(api_->strstatus(status));
    std::vector<Device> out;
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    for (; list && *list; ++list)
        out.push_back({text((*list)->name), text((*list)->vendor), text((*list)->model), text((*list)->type)});
    return out;
}

std::vector<uint8_t> SaneLibrary::AcquireDib(const std::string& device) {
    if (!initialised_) throw ScanError("Бібліотека сканера не завантажена");
    std::string name = device;
    if (name.empty()) {
        const std::vector<Device> all = Devices();
        if (all.empty()) throw ScanError("Не знайдено жодного пристрою");
        name = all.front().name;
    }
    SANE_Handle h = nullptr;
    SANE_Status status = api_->open(name.c_str(), &h);
    if (status != SANE_STATUS_GOOD) throw ScanError(api_->strstatus(status));
    // Closes the device however the acquisition ends.
    struct Closer {
        Api* api;
        SANE_Handle h;
        ~Closer() {
            api->cancel(h);
            api->close(h);
        }
    } closer{api_.get(), h};

    std::vector<Frame> frames;
    uint64_t total = 0;
    for (;;) {
        status = api_->start(h);
        if (status == SANE_STATUS_CANCELLED || status == SANE_STATUS_NO_DOCS) return {};
        if (status != SANE_STATUS_GOOD) throw ScanError(api_->strstatus(status));
        SANE_Parameters p{};
        status = api_->getParameters(h, &p);
        if (status != SANE_STATUS_GOOD) throw ScanError(api_->strstatus(status));
        Frame f;
        switch (p.format) {
        case SANE_FRAME_GRAY: f.kind = Frame::Kind::Gray; break;
        case SANE_FRAME_RGB: f.kind = Frame::Kind::Rgb; break;
        case SANE_FRAME_RED: f.kind = Frame::Kind::Red; break;
        case SANE_FRAME_GREEN: f.kind = Frame::Kind::Green; break;
        case SANE_FRAME_BLUE: f.kind = Frame::Kind::Blue; break;
        default: throw ScanError("Непідтримуваний формат кадру");
        }
        f.bytesPerLine = p.bytes_per_line;
        f.pixelsPerLine = p.pixels_per_line;
        f.lines = p.lines;
        f.depth = p.depth;
        if (f.bytesPerLine <= 0 || f.bytesPerLine > 8 * kMaxSide) throw ScanError("Недопустима довжина рядка");
        SANE_Byte buf[64 * 1024];
        for (;;) {
            SANE_Int len = 0;
            status = api_->read(h, buf, SANE_Int(sizeof buf), &len);
            if (status == SANE_STATUS_EOF) break;
            if (status == SANE_STATUS_CANCELLED) return {};
            if (status != SANE_STATUS_GOOD) throw ScanError(api_->strstatus(status));
            if (len < 0 || len > SANE_Int(sizeof buf)) throw ScanError("Пристрій передав недопустиму кількість байтів");
            total += uint64_t(len);
            // Room for 16-bit RGB of the largest bitmap; a device that sends more is broken.
            if (total > 2 * kMaxDibBytes) throw ScanError("Зображення завелике");
            f.data.insert(f.data.end(), buf, buf + len);
        }
        frames.push_back(std::move(f));
        if (p.last_frame || frames.size() >= 3) break;
    }
    return FramesToDib(frames);
}

} // namespace kv::scanner

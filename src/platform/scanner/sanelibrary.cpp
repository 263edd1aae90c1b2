#include "platform/scanner/sanelibrary.h"

#include <sane/sane.h>

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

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

bool SaneLibrary::IsBound() const { return api_ != nullptr; }

bool SaneLibrary::Bind() {
    if (api_) return true;
    // One binding per library for the whole run; never unloaded (backends may leave threads or
    // atexit handlers behind), never torn down while another part of the program may use it.
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<Api>> bound;
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = bound.find(library_); it != bound.end()) {
        api_ = it->second.get();
        return true;
    }
    void* handle = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    auto api = std::make_unique<Api>();
    const bool complete = bindOne(handle, "sane_init", api->init) && bindOne(handle, "sane_exit", api->exit) &&
                          bindOne(handle, "sane_get_devices", api->getDevices) &&
                          bindOne(handle, "sane_open", api->open) && bindOne(handle, "sane_close", api->close) &&
                          bindOne(handle, "sane_start", api->start) &&
                          bindOne(handle, "sane_get_parameters", api->getParameters) &&
                          bindOne(handle, "sane_read", api->read) && bindOne(handle, "sane_cancel", api->cancel) &&
                          bindOne(handle, "sane_strstatus", api->strstatus);
    SANE_Int version = 0;
    if (!complete || api->init(&version, nullptr) != SANE_STATUS_GOOD) {
        dlclose(handle);
        return false;
    }
    api_ = bound.emplace(library_, std::move(api)).first->second.get();
    return true;
}

std::vector<Device> SaneLibrary::Devices() {
    if (!api_) throw ScanError("Бібліотека сканера не завантажена");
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
    if (!api_) throw ScanError("Бібліотека сканера не завантажена");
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
        const Api* api;
        SANE_Handle h;
        ~Closer() {
            api->cancel(h);
            api->close(h);
        }
    } closer{api_, h};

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

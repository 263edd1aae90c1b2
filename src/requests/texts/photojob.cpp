#include "requests/texts/photojob.h"

#include "requests/photocodec.h"

#include <QImage>

#include <mutex>
#include <thread>

namespace kv::requests::texts {
namespace {

std::mutex decoderLock;
PhotoDecoder& decoder() {
    static PhotoDecoder d;
    return d;
}

bool decodeJpeg(const QByteArray& bytes, QString* error) {
    const QImage picture = DecodeJpeg(bytes, error);
    return !picture.isNull();
}

} // namespace

void SetPhotoDecoder(PhotoDecoder d) {
    std::lock_guard lock(decoderLock);
    decoder() = std::move(d);
}

std::shared_ptr<TPhotoThread> TPhotoThread::Start(const QByteArray& photo) {
    auto job = std::make_shared<TPhotoThread>();
    job->photo_ = photo;
    job->photo_.detach();  // the worker's own bytes, shared with nothing of the UI thread
    PhotoDecoder decode;
    {
        std::lock_guard lock(decoderLock);
        decode = decoder() ? decoder() : PhotoDecoder(decodeJpeg);
    }
    // The thread keeps the job alive; an abandoned job ends with its thread.
    std::thread([job, decode = std::move(decode)] { job->Execute(decode); }).detach();
    return job;
}

void TPhotoThread::Execute(const PhotoDecoder& decode) {
    if (!photo_.isEmpty()) {
        QString error;
        if (!decode(photo_, &error)) {
            code_ = kPhotoDamaged;
            text_ = error;
        }
    }
    done_.store(true, std::memory_order_release);
}

std::shared_ptr<TDeletedThread> TDeletedThread::Start(QList<QList<CheckRow>> persons) {
    auto job = std::make_shared<TDeletedThread>();
    job->persons_ = std::move(persons);
    std::thread([job] { job->Execute(); }).detach();
    return job;
}

void TDeletedThread::Execute() {
    for (const auto& person : persons_) {
        if (stop_.load(std::memory_order_acquire)) break;
        findings_ << ScanPerson(person);
    }
    done_.store(true, std::memory_order_release);
}

} // namespace kv::requests::texts

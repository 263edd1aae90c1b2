#pragma once
// The workers of the questionnaire check. A worker gets its input by value, computes, and leaves
// its result in its own job object; the UI thread polls the job and takes the result. Nothing a
// worker touches is shared with a window or a connection. A worker that does not come back is
// abandoned: the UI thread forgets its job, and the result it may leave later is never read.

#include "requests/texts/deletedscan.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace kv::requests::texts {

// Decodes one stored photo into a picture of its own; false with the decoder's message on failure.
using PhotoDecoder = std::function<bool(const QByteArray& bytes, QString* error)>;
// nullptr restores the JPEG decoder.
void SetPhotoDecoder(PhotoDecoder decoder);

inline constexpr int kPhotoOk = 0;
inline constexpr int kPhotoNotFound = 9;
inline constexpr int kPhotoDamaged = 18;

class TPhotoThread {
public:
    // Starts the worker on a copy of the bytes.
    static std::shared_ptr<TPhotoThread> Start(const QByteArray& photo);
    bool Finished() const { return done_.load(std::memory_order_acquire); }
    // Valid once Finished().
    int Code() const { return code_; }
    QString Text() const { return text_; }

private:
    void Execute(const PhotoDecoder& decode);
    QByteArray photo_;
    int code_ = kPhotoOk;
    QString text_;
    std::atomic<bool> done_{false};
};

class TDeletedThread {
public:
    static std::shared_ptr<TDeletedThread> Start(QList<QList<CheckRow>> persons);
    bool Finished() const { return done_.load(std::memory_order_acquire); }
    // Asks the worker to end before its next person.
    void Stop() { stop_.store(true, std::memory_order_release); }
    // The proposals of each person examined, in scan order; valid once Finished().
    const QList<QList<RepairProposal>>& Findings() const { return findings_; }

private:
    void Execute();
    QList<QList<CheckRow>> persons_;
    QList<QList<RepairProposal>> findings_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
};

} // namespace kv::requests::texts

#pragma once
// Unpacking a package archive (one zip, or the volumes .001, .002 ... of a zip cut bytewise) into a
// folder, with the status codes the package code acts on.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/zip/zip_listener.h"

namespace kv::crypto {

enum TUnZipStatus : int {
  uzOk = 0,          // unpacked
  uzIncomplete = 1,  // a volume of the archive is missing
  uzBadPassword = 2, // an entry is encrypted (these archives never are)
  uzBadCrc = 3,      // an entry's data does not match its CRC
  uzException = 4    // anything else ended the unpacking (a damaged archive, a file not written)
};

// The total percentage done, 0..100.
using TProgressEvent = std::function<void(int percent)>;

// The state of one UnZipArchive call: it names the volumes the reader asks for and keeps the
// status its events set (a later event overrides an earlier one).
class TZipOwner : public zip::ZipListener {
 public:
  TZipOwner(const QString& archiveName, TProgressEvent progress);

  // The volume asked for, StripExt(archive) + "." + its number in three digits, looked up without
  // regard to case; nothing when it does not exist.
  std::optional<std::string> NextVolume(int volumeNo);

  bool onBadCrc(const zip::ZipEntry& entry) override;
  void onIncomplete(const std::string& volumeName) override;
  void onProgress(uint64_t done, uint64_t total) override;

  int32_t VolumeCounter = 0;  // the number of the volume asked for last
  uint8_t Status = uzOk;

 private:
  QString archiveName_;
  TProgressEvent progress_;
};

// Unpacks every entry into the destination folder (made when missing), recreating stored folders
// and overwriting existing files. A damaged entry is not written; the others are. Answers the
// status.
int UnZipArchive(const QString& archiveName, const QString& destFolder, const TProgressEvent& progress = {});

}  // namespace kv::crypto

#include "crypto/component/libUnZip.h"

#include "crypto/component/package_files.h"
#include "platform/zip/zip_error.h"
#include "platform/zip/zip_reader.h"

#include <QDir>

namespace kv::crypto {

TZipOwner::TZipOwner(const QString& archiveName, TProgressEvent progress)
    : archiveName_(archiveName), progress_(std::move(progress)) {}

std::optional<std::string> TZipOwner::NextVolume(int volumeNo) {
  VolumeCounter = volumeNo;
  const QString found = ExistingFile(VolumeName(archiveName_, volumeNo));
  if (found.isEmpty()) return std::nullopt;
  return found.toStdString();
}

bool TZipOwner::onBadCrc(const zip::ZipEntry&) {
  Status = uzBadCrc;
  return true;  // the other entries are still unpacked
}

void TZipOwner::onIncomplete(const std::string&) { Status = uzIncomplete; }

void TZipOwner::onProgress(uint64_t done, uint64_t total) {
  if (!progress_) return;
  progress_(total == 0 ? 100 : int(done * 100 / total));
}

int UnZipArchive(const QString& archiveName, const QString& destFolder, const TProgressEvent& progress) {
  const QString resolved = ResolvePackageName(archiveName);
  const QString name = resolved.isEmpty() ? archiveName : resolved;
  TZipOwner owner(name, progress);
  try {
    if (!QDir().mkpath(destFolder))
      throw zip::ZipError(zip::ZipErrorCode::Io, "cannot make the destination folder");
    const std::filesystem::path target(destFolder.toStdString());
    if (IsFirstVolumeName(name)) {
      auto reader = zip::ZipReader::openVolumes(
          std::filesystem::path(name.toStdString()),
          [&owner](int volumeNo, const std::string&) { return owner.NextVolume(volumeNo); }, &owner);
      reader.extractAll(target);
    } else {
      auto reader = zip::ZipReader::open(std::filesystem::path(FindLastVolume(name).toStdString()), &owner);
      reader.extractAll(target);
    }
  } catch (const zip::ZipError& e) {
    switch (e.code) {
      case zip::ZipErrorCode::Incomplete: owner.Status = uzIncomplete; break;
      case zip::ZipErrorCode::BadCrc: owner.Status = uzBadCrc; break;
      case zip::ZipErrorCode::Encrypted: owner.Status = uzBadPassword; break;
      default: owner.Status = uzException; break;
    }
  } catch (const std::exception&) {
    owner.Status = uzException;
  }
  return owner.Status;
}

}  // namespace kv::crypto

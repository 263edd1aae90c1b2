#include "crypto/component/package_files.h"

#include "crypto/component/libStrings.h"
#include "platform/system/files.h"
#include "platform/text/qt_text.h"

#include <QFileInfo>

namespace kv::crypto {
namespace {

// Split at the last separator: the folder ("" when none) and the file name.
void SplitPath(const QString& path, QString& folder, QString& file) {
  const QString p = sys::toSlashes(path);
  const qsizetype slash = p.lastIndexOf('/');
  folder = slash < 0 ? QString() : p.left(slash == 0 ? 1 : slash);
  file = slash < 0 ? p : p.mid(slash + 1);
}

}  // namespace

QString StripExt(const QString& name) {
  const QString p = sys::toSlashes(name);
  const qsizetype slash = p.lastIndexOf('/');
  const qsizetype dot = p.lastIndexOf('.');
  if (dot < 0 || dot < slash) return p;
  return p.left(dot);
}

QString ExistingFile(const QString& path) {
  QString folder, file;
  SplitPath(path, folder, file);
  if (file.isEmpty()) return {};
  const QString found = sys::findFileNoCase(folder.isEmpty() ? QStringLiteral(".") : folder, file);
  if (found.isEmpty() || !QFileInfo(found).isFile()) return {};
  return folder.isEmpty() ? QFileInfo(found).fileName() : found;
}

QString VolumeName(const QString& name, int number) {
  return StripExt(name) + '.' + PadLeft(number, 3, '0');
}

bool IsFirstVolumeName(const QString& name) { return sys::toSlashes(name).endsWith(QLatin1String(".001")); }

QString FindLastVolume(const QString& name) {
  if (!IsFirstVolumeName(name)) {
    const QString found = ExistingFile(name);
    return found.isEmpty() ? sys::toSlashes(name) : found;
  }
  QString last = ExistingFile(name);
  if (last.isEmpty()) return sys::toSlashes(name);
  for (int n = 2;; ++n) {
    const QString next = ExistingFile(VolumeName(name, n));
    if (next.isEmpty()) return last;
    last = next;
  }
}

QString ResolvePackageName(const QString& name) {
  QString found = ExistingFile(name);
  if (found.isEmpty()) found = ExistingFile(StripExt(name) + QStringLiteral(".001"));
  return found;
}

QStringList PackageVolumes(const QString& resolvedName) {
  if (!IsFirstVolumeName(resolvedName)) {
    const QString single = ExistingFile(resolvedName);
    return single.isEmpty() ? QStringList() : QStringList{single};
  }
  QStringList volumes;
  for (int n = 1;; ++n) {
    const QString v = ExistingFile(VolumeName(resolvedName, n));
    if (v.isEmpty()) break;
    volumes << v;
  }
  return volumes;
}

QString UpperFileName(const QString& path) {
  QString folder, file;
  SplitPath(path, folder, file);
  const QString upper = text::upperCp1251(file);
  if (folder.isEmpty()) return upper;
  return folder.endsWith('/') ? folder + upper : folder + '/' + upper;
}

}  // namespace kv::crypto

#pragma once
// The files of one package. A package is either the numbered volumes NAME.001, NAME.002 ... of a
// split zip or one single file (NAME.rkv, NAME.akv ...). Names are looked up without regard to
// case, since packages travel through file systems that do not keep it ("NAME.AKV" is
// "name.akv"). Paths use "/"; a "\" counts as a separator too.

#include <QString>
#include <QStringList>

namespace kv::crypto {

// The name without its last extension: everything before the last "." of the file name part. A
// file name without "." is returned whole; a "." in a folder name is never taken for one.
QString StripExt(const QString& name);

// The existing file with this path, its file name compared without regard to case (an exact match
// wins): its full path as it is spelt on disk, or empty when there is none.
QString ExistingFile(const QString& path);

// The volume `number` of the series the name belongs to: StripExt(name) + "." + the number in at
// least three digits.
QString VolumeName(const QString& name, int number);

// Whether the name ends in ".001" (either case of nothing: digits have none).
bool IsFirstVolumeName(const QString& name);

// The last volume: for a name ending in ".001" the last existing name of the unbroken series
// .001, .002 ...; otherwise the name itself. Existing files are returned as spelt on disk.
QString FindLastVolume(const QString& name);

// The package file a caller names: the file itself when it exists, else StripExt(name) + ".001"
// when that exists, else empty.
QString ResolvePackageName(const QString& name);

// The package's own files, in order: the unbroken numbered series from .001 when the resolved name
// is a first volume, else the single file. Files that merely share the base name are not part of it.
QStringList PackageVolumes(const QString& resolvedName);

// The path with its file name part upper-cased under the cp1251 letter rules; the folder keeps
// its case.
QString UpperFileName(const QString& path);

}  // namespace kv::crypto

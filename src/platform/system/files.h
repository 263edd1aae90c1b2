#pragma once
// File-system helpers of the program: the program folder, the private temporary folder of a run,
// look-ups that ignore the case of names (files written on a system that did not tell "DATA" from
// "data"), and tree deletion that never follows links.

#include <QString>
#include <QStringList>

namespace kv::sys {

// The program folder: KVELOR_HOME when set, else the folder of the executable. No trailing "/".
QString programDir();

// Joins path parts with "/"; a "\" inside a part counts as a separator too.
QString joinPath(const QString& dir, const QString& name);
// Turns every "\" into "/".
QString toSlashes(const QString& path);

// The entry of `dir` whose name equals `name` without regard to case (an exact match wins).
// Returns the full path, or an empty string when there is none.
QString findFileNoCase(const QString& dir, const QString& name);
// Resolves a relative path ("DATA\Region.DB", "data/region.db") part by part under `base`, each part
// meeting an existing entry without regard to case. Parts that do not exist keep their spelling.
// Refuses (returns empty) absolute paths and ".." parts.
QString resolvePathNoCase(const QString& base, const QString& relative);
// Whether the file name matches a wildcard mask ("*.DB", "Speciality.*", "DATA\*.*") without
// regard to case; "*" and "?" as usual.
bool matchesMask(const QString& fileName, const QString& mask);
// Files (not folders) of `dir` whose names match `mask`, sorted by name.
QStringList findFilesByMask(const QString& dir, const QString& mask);

// Deletes a file, or a folder with everything in it. A symbolic link is removed itself, never
// followed. Nothing is reported: what cannot be deleted stays. Returns whether the path is gone.
bool deleteTree(const QString& path);

// The private temporary folder of this run (mode 0700, under the system's temporary folder),
// created on first use and removed by removeRunTempDir(). Ends with "/", so callers may append
// file names directly.
QString runTempDir();
void removeRunTempDir();
// Removes the private temporary folders of this user's earlier runs whose process is gone (a run
// killed before it could remove its own). Returns how many were removed.
int removeStaleRunTempDirs();

} // namespace kv::sys

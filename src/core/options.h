#pragma once
// The persisted options of the program, stored under the current user's key
// "\Software\VOR TEL\KVELOR": the crash marker and the options of the questionnaire search.

#include <QObject>
#include <QString>

namespace kv::core {

inline const QString kOptionKeyPath = QStringLiteral("\\Software\\VOR TEL\\KVELOR");

class TOption : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool SuccTerminated MEMBER SuccTerminated)
    Q_PROPERTY(qint32 SearchField MEMBER SearchField)
    Q_PROPERTY(qint32 OldHistoryIndex MEMBER OldHistoryIndex)
    Q_PROPERTY(bool WholeWords MEMBER WholeWords)
    Q_PROPERTY(bool CaseSensitive MEMBER CaseSensitive)
    Q_PROPERTY(qint32 SearchPlace MEMBER SearchPlace)
public:
    explicit TOption(const QString& keyPath = kOptionKeyPath, QObject* parent = nullptr);

    void Load();
    void Save() const;
    // Copies the key path and the six values from another TOption; any other source is ignored.
    void Assign(const QObject* source);

    QString KeyPath;
    bool SuccTerminated = true;   // false while the program runs, true after a normal end
    qint32 SearchField = 0;
    qint32 OldHistoryIndex = 0;
    bool WholeWords = false;
    bool CaseSensitive = false;
    qint32 SearchPlace = 0;       // 0 the current request, 1 the current institution, 2 all
};

// The one global options object: created and loaded at start, before any window.
extern TOption* Option;
void CreateOption();
void FreeOption();

// The crash marker. Linux counts as the family of systems on which the marker is kept.
inline constexpr bool kKeepsCrashMarker = true;
// At start, after the data module has read the marker: the run has not ended cleanly yet.
void MarkRunStarted();
// When the main window is destroyed at a normal end.
void MarkRunEnded();

} // namespace kv::core

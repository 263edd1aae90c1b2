#include "options.h"

#include "xtreg.h"

namespace kv::core {

TOption* Option = nullptr;

TOption::TOption(const QString& keyPath, QObject* parent) : QObject(parent), KeyPath(keyPath) {}

void TOption::Load() { LoadObjectFromRegistry(*this, KeyPath); }
void TOption::Save() const { SaveObjectToRegistry(*this, KeyPath); }

void TOption::Assign(const QObject* source) {
    const auto* other = qobject_cast<const TOption*>(source);
    if (!other) return;
    KeyPath = other->KeyPath;
    SuccTerminated = other->SuccTerminated;
    SearchField = other->SearchField;
    OldHistoryIndex = other->OldHistoryIndex;
    WholeWords = other->WholeWords;
    CaseSensitive = other->CaseSensitive;
    SearchPlace = other->SearchPlace;
}

void CreateOption() {
    if (Option) return;
    Option = new TOption(kOptionKeyPath);
    Option->Load();
}

void FreeOption() {
    delete Option;
    Option = nullptr;
}

void MarkRunStarted() {
    if (!kKeepsCrashMarker || !Option) return;
    Option->SuccTerminated = false;
    Option->Save();
}

void MarkRunEnded() {
    if (!kKeepsCrashMarker || !Option) return;
    Option->SuccTerminated = true;
    Option->Save();
}

} // namespace kv::core

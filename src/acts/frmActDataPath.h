#pragma once
// The acts package window "Формування нового пакета".

class QWidget;

namespace kv::acts {

void ShowActDataPath(QWidget* parent);

} // namespace kv::acts

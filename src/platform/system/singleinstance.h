#pragma once
// One copy of the program at a time: a lock file held by the running copy, and a local socket
// over which a second copy sends "WM_KVELORMaximize" before it ends.

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

namespace kv::sys {

inline constexpr char kMaximizeMessage[] = "WM_KVELORMaximize";

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& name = QStringLiteral("KVELOR"), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this is the only copy: it now holds the lock and listens. False when another copy
    // runs: it has been sent the maximise message (and has answered it), and this copy must end.
    bool acquire();

    QString serverName() const;

signals:
    // Another start asked the running copy to restore, maximise and raise itself.
    void maximizeRequested();

private:
    void onConnection();

    QString name_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace kv::sys

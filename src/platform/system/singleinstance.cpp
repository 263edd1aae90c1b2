#include "singleinstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <unistd.h>

namespace kv::sys {

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent), name_(name) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName() const { return name_ + '-' + QString::number(getuid()); }

bool SingleInstance::acquire() {
    lock_ = std::make_unique<QLockFile>(QDir::tempPath() + '/' + serverName() + QStringLiteral(".lock"));
    lock_->setStaleLockTime(0);  // a lock whose process is gone is stale at once
    if (!lock_->tryLock(0)) {
        lock_.reset();
        QLocalSocket socket;
        socket.connectToServer(serverName());
        if (socket.waitForConnected(3000)) {
            socket.write(kMaximizeMessage);
            socket.write("\n");
            socket.waitForBytesWritten(3000);
            socket.waitForReadyRead(3000);  // the running copy answers once it has handled the message
        }
        return false;
    }
    QLocalServer::removeServer(serverName());  // a socket file left by a copy that died
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    server_->listen(serverName());
    return true;
}

void SingleInstance::onConnection() {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            while (s->canReadLine()) {
                const QByteArray line = s->readLine().trimmed();
                if (line == kMaximizeMessage) {
                    emit maximizeRequested();
                    s->write("OK\n");
                    s->flush();
                }
            }
        });
    }
}

} // namespace kv::sys

// The single-instance socket. A later editor connects and says "raise"; the first one answers by coming to
// the front. The socket lies in the user's own runtime folder (XDG_RUNTIME_DIR, or the private folder Qt
// makes in its place) and is the user's alone, so no other account can pose as a running editor, and so end
// a new one, or raise one it does not own.
#include "tools/mvenved/SingleInstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include "lib/platform/Registry.h"

namespace {

constexpr char kRaise[] = "raise\n";
constexpr int kConnectMilliseconds = 1000;

}  // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), name_(name), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        while (peer->canReadLine()) {
          if (peer->readLine() == kRaise) emit raiseRequested();
        }
      });
    }
  });
}

QString SingleInstance::nameForThisProcess() {
  // The registry folder as the registry layer resolves it, so that two spellings of one folder meet.
  QString root = QDir(QString::fromStdString(registryRoot())).canonicalPath();
  if (root.isEmpty()) root = QDir::cleanPath(QString::fromStdString(registryRoot()));
  QByteArray digest = QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return QDir(folder).filePath(
      QStringLiteral("mvenved-%1-%2").arg(getuid()).arg(QString::fromLatin1(digest)));
}

bool SingleInstance::raiseRunning() {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(kConnectMilliseconds)) return false;
  socket.write(kRaise);
  socket.waitForBytesWritten(kConnectMilliseconds);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kConnectMilliseconds);
  return true;
}

bool SingleInstance::listen(QString* error) {
  if (server_->listen(name_)) return true;
  // Nobody answered before this was called: what is left is the socket of an editor that has ended.
  QLocalServer::removeServer(name_);
  if (server_->listen(name_)) return true;
  *error = server_->errorString();
  return false;
}

// One editor per user and registry: the first editor listens on a local socket whose name comes from the
// user and the registry folder; a later one finds it there, asks it to come to the front, and ends.
#ifndef MORVANE_TOOLS_MVENVED_SINGLEINSTANCE_H_
#define MORVANE_TOOLS_MVENVED_SINGLEINSTANCE_H_

#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(const QString& name, QObject* parent = nullptr);

  // The socket of the user and registry this process runs with: a path in the user's runtime folder.
  static QString nameForThisProcess();

  // True when an editor already listens under the name; it has then been asked to come to the front.
  bool raiseRunning();
  // Starts listening, replacing a socket that an editor which ended left behind. False, with the reason in
  // *error, when that fails.
  bool listen(QString* error);

 signals:
  // A later editor asked this one to come to the front.
  void raiseRequested();

 private:
  QString name_;
  QLocalServer* server_;
};

#endif  // MORVANE_TOOLS_MVENVED_SINGLEINSTANCE_H_

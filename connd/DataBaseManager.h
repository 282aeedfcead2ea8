// The interface through which the state machine and the request processing use the session's one database
// session. Implementations open and close the session, run statements, print templates and media objects,
// define a request's variables, and fetch the database's last error.
#ifndef MORVANE_CONND_DATABASEMANAGER_H_
#define MORVANE_CONND_DATABASEMANAGER_H_

#include "lib/HttpConditions.h"
#include "lib/List.h"
#include "lib/Object.h"
#include "lib/PropertyList.h"
#include "lib/String.h"

class Context;

// What a media answer depends on beyond the object: the browser's conditions and range, and whether only the
// header lines are asked for (HEAD).
struct MediaRequest {
  HttpConditionHeaders conditions;
  bool headOnly = false;
};

class DataBaseManager : public Object {
 public:
  virtual void start() = 0;
  virtual void end() = 0;
  virtual void printTemplate(const String* templateName, const String* oid) = 0;
  virtual void printMedia(const String* ctype, const String* oid) = 0;
  virtual void defineUserVariable(PropertyList<List<String>>* variables) = 0;
  virtual void undefineUserVariable() = 0;
  virtual void readError() = 0;
  // The last fetched error text, or null.
  virtual const String* errorMessage() = 0;
  // 0 on success.
  virtual int execute(const char* statement) = 0;
  // The session's user id, owned by the manager, or null.
  virtual const String* userid() = 0;
  virtual int interrupt() = 0;

  // Applies to the next printMedia.
  void setMediaRequest(MediaRequest request) { mediaRequest_ = std::move(request); }
  const MediaRequest& mediaRequest() const { return mediaRequest_; }

  void setContext(Context* context) { context_ = context; }
  Context* context() const { return context_; }

  // Write to the context's client: text without a line end, and exactly length bytes.
  void print(const char* text);
  void write(const void* data, int length);

 private:
  Context* context_ = nullptr;
  MediaRequest mediaRequest_;
};

#endif  // MORVANE_CONND_DATABASEMANAGER_H_

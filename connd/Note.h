// The variables of the current request, which the dialogue states collect and the processing states read:
// a login's account, a get's request and user variables, a logout's page. A note owns every value it holds.
#ifndef MORVANE_CONND_NOTE_H_
#define MORVANE_CONND_NOTE_H_

#include <memory>

#include "lib/List.h"
#include "lib/Object.h"
#include "lib/PropertyList.h"
#include "lib/Protocol.h"
#include "lib/String.h"

class Context;

class Note : public Object {
 public:
  explicit Note(Context* context);
  Note(const Note&) = delete;
  Note& operator=(const Note&) = delete;
  ~Note() override;

  Context* context() const { return context_; }

  // Stores a copy under name, replacing an older value; names compare ignoring case.
  void putSystemVariable(const char* name, const char* value);
  void putSystemVariable(const char* name, const String& value);
  // The value, or null.
  const String* systemVariable(const char* name) const;

  // Appends a copy of value to the values of name, in which every "." became "_"; names compare ignoring
  // case.
  void addUserVariable(const char* name, const char* value);
  void addUserVariable(const char* name, const String& value);

  PropertyList<String>* systemVariables() { return &systemVariables_; }
  PropertyList<List<String>>* userVariables() { return &userVariables_; }

 private:
  Context* context_;
  PropertyList<String> systemVariables_;
  PropertyList<List<String>> userVariables_;
};

// A login: the account the user gave; null where it was not given and the environment's account applies.
class NoteForLogin : public Note {
 public:
  explicit NoteForLogin(Context* context);

  const String* userid() const { return userid_.get(); }
  const String* passwd() const { return passwd_.get(); }
  void setUserid(const char* userid);
  void setPasswd(const char* passwd);

 private:
  std::unique_ptr<String> userid_;
  std::unique_ptr<String> passwd_;
};

// A get: its system variables under their names as sent (exact case) and its user variables, which the
// database session defines for the template.
class NoteForGet : public Note {
 public:
  explicit NoteForGet(Context* context);
  ~NoteForGet() override;

  // A copy in which every "." is "_".
  virtual std::unique_ptr<String> normalizeName(const String& name);
  // A copy in which every double quote and every backslash has a backslash in front.
  virtual std::unique_ptr<String> quote(const String& text);

  void putRequestVariable(const char* name, const char* value);
  void putRequestVariable(const char* name, const String& value);
  const String* requestVariable(const char* name) const;
  // The value goes to the name after normalizeName.
  void addGetUserVariable(const char* name, const char* value);
  void addGetUserVariable(const char* name, const String& value);

  PropertyList<String>* requestVariables() { return &requestVariables_; }
  PropertyList<List<String>>* getUserVariables() { return &getUserVariables_; }

  // The request variables "template", "oid" and "ctype", or null.
  const String* templateName() const { return requestVariable(protocol::kTemplateVariable); }
  const String* oid() const { return requestVariable(protocol::kOidVariable); }
  const String* ctype() const { return requestVariable(protocol::kCtypeVariable); }

 private:
  PropertyList<String> requestVariables_;
  PropertyList<List<String>> getUserVariables_;
};

// A logout: the page to show afterwards, or null.
class NoteForLogout : public Note {
 public:
  explicit NoteForLogout(Context* context);

  const String* logoutPage() const { return logoutPage_.get(); }
  void setLogoutPage(const char* page);

 private:
  std::unique_ptr<String> logoutPage_;
};

#endif  // MORVANE_CONND_NOTE_H_

// The notes of a request and the ownership of the values they hold.
#include "connd/Note.h"

namespace {

// Walks a separate list of the names, which is freed on return. The visitor gets the list and one
// name at a time. In both uses below it deletes the values but leaves the entries behind, so the
// list then holds dangling pointers and may only be destroyed.
template <typename T>
void forEachName(const PropertyList<T>& list, void (*visit)(const PropertyList<T>&, const char*)) {
  std::unique_ptr<List<const char>> names = list.keys();
  for (bool more = names->first(); more; more = names->next()) visit(list, names->current());
}

void deleteValues(PropertyList<String>& list) {
  forEachName<String>(list, [](const PropertyList<String>& l, const char* name) { delete l.get(name); });
}

void deleteValueLists(PropertyList<List<String>>& list) {
  forEachName<List<String>>(list, [](const PropertyList<List<String>>& l, const char* name) {
    // The strings go first, because the walk still needs the list that holds them.
    List<String>* values = l.get(name);
    for (bool more = values->first(); more; more = values->next()) delete values->current();
    delete values;
  });
}

void put(PropertyList<String>& list, const char* name, const char* value) {
  // The old value is fetched before set replaces its pointer and deleted last. The list thus holds
  // no freed pointer, and value may even point into the old text. For a new name old is null and
  // the delete does nothing.
  String* old = list.get(name);
  list.set(name, new String(value));
  delete old;
}

void add(PropertyList<List<String>>& list, const char* name, const char* value) {
  List<String>* values = list.get(name);
  // The first value of a name creates its list. Later values join it, duplicates included: adding
  // "1" twice leaves two entries.
  if (values == nullptr) values = list.set(name, new List<String>());
  values->append(new String(value));
}

// Null stays null, so a value that was not given remains distinct from an empty one.
std::unique_ptr<String> copyOf(const char* text) { return text ? std::make_unique<String>(text) : nullptr; }

}  // namespace

Note::Note(Context* context) : context_(context) {
  systemVariables_.setCaseMode(PropertyList<String>::IgnoreCase);
  userVariables_.setCaseMode(PropertyList<List<String>>::IgnoreCase);
}

Note::~Note() {
  deleteValues(systemVariables_);
  deleteValueLists(userVariables_);
}

void Note::putSystemVariable(const char* name, const char* value) { put(systemVariables_, name, value); }

void Note::putSystemVariable(const char* name, const String& value) { putSystemVariable(name, value.text()); }

const String* Note::systemVariable(const char* name) const { return systemVariables_.get(name); }

void Note::addUserVariable(const char* name, const char* value) {
  // "a.b" and "a_b" end up under the same name and share one list of values.
  std::unique_ptr<String> normalized = String(name).replaceChar('.', '_');
  add(userVariables_, normalized->text(), value);
}

void Note::addUserVariable(const char* name, const String& value) { addUserVariable(name, value.text()); }

NoteForLogin::NoteForLogin(Context* context) : Note(context) {}

void NoteForLogin::setUserid(const char* userid) { userid_ = copyOf(userid); }

void NoteForLogin::setPasswd(const char* passwd) { passwd_ = copyOf(passwd); }

NoteForGet::NoteForGet(Context* context) : Note(context) {}

// Frees just the two lists of this class; ~Note runs afterwards and frees the other two.
NoteForGet::~NoteForGet() {
  deleteValues(requestVariables_);
  deleteValueLists(getUserVariables_);
}

std::unique_ptr<String> NoteForGet::normalizeName(const String& name) { return name.replaceChar('.', '_'); }

std::unique_ptr<String> NoteForGet::quote(const String& text) {
  auto quoted = std::make_unique<String>();
  for (int i = 0; i < text.length(); ++i) {
    char c = text.charAt(i);
    if (c == '"' || c == '\\') quoted->append('\\');
    quoted->append(c);
  }
  return quoted;
}

void NoteForGet::putRequestVariable(const char* name, const char* value) {
  put(requestVariables_, name, value);
}

void NoteForGet::putRequestVariable(const char* name, const String& value) {
  putRequestVariable(name, value.text());
}

// The note keeps the value: a later put under the same name deletes it, and the returned pointer
// with it.
const String* NoteForGet::requestVariable(const char* name) const { return requestVariables_.get(name); }

void NoteForGet::addGetUserVariable(const char* name, const char* value) {
  std::unique_ptr<String> normalized = normalizeName(String(name));
  add(getUserVariables_, normalized->text(), value);
}

void NoteForGet::addGetUserVariable(const char* name, const String& value) {
  addGetUserVariable(name, value.text());
}

NoteForLogout::NoteForLogout(Context* context) : Note(context) {}

void NoteForLogout::setLogoutPage(const char* page) { logoutPage_ = copyOf(page); }

// REG_SZ access to a key of the registry layer. Built twice: loadInto keeps the first word of each value in
// the servers and front ends, the whole value in the administration tools (MORVANE_TOOLS_BUILD).
#include "lib/RegistryKey.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "lib/Exception.h"
#include "lib/Memory.h"
#include "lib/platform/Registry.h"
#include "lib/platform/Socket.h"

namespace {

// The size of each of loadInto's buffers: longer names and data end the enumeration with ERROR_MORE_DATA.
constexpr std::size_t kEnumBufferSize = 2048;

using Buffer = std::unique_ptr<char, decltype(&Memory::release)>;

// Puts the value data of name into list as the servers or the tools read it.
void addValue(PropertyList<String>& list, const char* name, const char* data) {
#ifdef MORVANE_TOOLS_BUILD
  list.set(name, new String(data));
#else
  // The first piece between blanks, tabs and newlines; a value of only those is skipped.
  const char* kDelimiters = " \t\n";
  const char* start = data + std::strspn(data, kDelimiters);
  std::size_t length = std::strcspn(start, kDelimiters);
  if (length == 0) return;
  list.set(name, new String(std::string(start, length).c_str()));
#endif
}

// Writes one "RegEnumValue returned ..." line to standard output. In a connection server that is the client's
// connection: the line goes after whatever stdout still buffers, whole (a signal or a short write cannot
// leave half of it for the next protocol line to run into), and without SIGPIPE when the client has gone.
void reportEnumeration(const char* format, int first, int index) {
  char line[80];
  int length = std::snprintf(line, sizeof line, format, first, index);
  std::fflush(stdout);
  Socket::writeAll(fileno(stdout), line, static_cast<std::size_t>(length));
}

}  // namespace

RegistryKey::RegistryKey(const char* path) : path_(path) {}

RegistryKey::RegistryKey(const RegistryKey& parent, const char* name) : path_(parent.path_) {
  // Keys right below the root are named without a separator in front.
  if (path_.length() > 0) path_.append('\\');
  path_.append(name);
}

bool RegistryKey::exists() const {
  std::unique_ptr<RegistryHandle> key;
  return RegistryHandle::open(path_.text(), &key) == ERROR_SUCCESS;
}

int RegistryKey::setValue(const char* name, const char* text) {
  if (text == nullptr) return ERROR_INVALID_PARAMETER;
  std::unique_ptr<RegistryHandle> key;
  int code = RegistryHandle::create(path_.text(), &key);
  if (code != ERROR_SUCCESS) return code;
  return key->setValue(name, REG_SZ, text, std::strlen(text) + 1);
}

std::unique_ptr<String> RegistryKey::getValue(const char* name) const {
  std::unique_ptr<RegistryHandle> key;
  if (RegistryHandle::open(path_.text(), &key) != ERROR_SUCCESS) return nullptr;
  int type = 0;
  std::size_t size = 0;
  std::string data;
  int code;
  // The value may grow between asking its size and reading it; then ask again.
  do {
    code = key->queryValue(name, &type, nullptr, &size);
    if (code != ERROR_SUCCESS || type != REG_SZ) return nullptr;
    data.resize(size);
    code = key->queryValue(name, &type, data.data(), &size);
  } while (code == ERROR_MORE_DATA);
  if (code != ERROR_SUCCESS || type != REG_SZ) return nullptr;
  data.resize(size);
  const char* text = data.c_str();  // ends at the stored NUL, or at the end of data stored without one
  if (*text == '\0') return nullptr;
  return std::make_unique<String>(text);
}

std::vector<std::pair<String, String>> RegistryKey::textValues() const {
  std::string stamp;
  return textValues(&stamp);
}

std::vector<std::pair<String, String>> RegistryKey::textValues(std::string* stamp) const {
  std::vector<std::pair<String, String>> texts;
  std::unique_ptr<RegistryHandle> key;
  std::vector<RegistryValue> values;
  stamp->clear();
  if (RegistryHandle::open(path_.text(), &key) != ERROR_SUCCESS) return texts;
  // Taken before the read: a change while it reads is seen at the next look.
  *stamp = key->directory() + "\n" + key->valuesStamp();
  if (key->readValues(&values) != ERROR_SUCCESS) return texts;
  for (const RegistryValue& value : values) {
    const char* text = value.data.c_str();  // as in getValue: up to the stored NUL
    if (value.type == REG_SZ && *text != '\0') texts.emplace_back(String(value.name.c_str()), String(text));
  }
  return texts;
}

void RegistryKey::loadInto(PropertyList<String>& list) const {
  std::unique_ptr<RegistryHandle> key;
  if (RegistryHandle::open(path_.text(), &key) != ERROR_SUCCESS) return;
  Buffer name(nullptr, &Memory::release);
  Buffer data(nullptr, &Memory::release);
  try {
    name.reset(Memory::allocate(kEnumBufferSize));
    data.reset(Memory::allocate(kEnumBufferSize + 1));  // room for a NUL after data stored without one
  } catch (const CannotAllocateMemoryException&) {
    return;
  }
  int index = 0;
  int code;
  for (;; ++index) {
    std::size_t nameSize = kEnumBufferSize;
    std::size_t dataSize = kEnumBufferSize;
    int type = 0;
    code = key->enumValue(index, name.get(), &nameSize, &type, data.get(), &dataSize);
    if (code != ERROR_SUCCESS) break;
    if (type != REG_SZ) {
      reportEnumeration("RegEnumValue returned type %d at index %d\n", type, index);
      return;
    }
    data.get()[dataSize] = '\0';
    addValue(list, name.get(), data.get());
  }
  if (code != ERROR_NO_MORE_ITEMS) {
    reportEnumeration("RegEnumValue returned %d at index %d\n", code, index);
  }
}

std::vector<String> RegistryKey::subkeys() const {
  std::vector<String> names;
  std::unique_ptr<RegistryHandle> key;
  if (RegistryHandle::open(path_.text(), &key) != ERROR_SUCCESS) return names;
  std::string name(64, '\0');  // grown when a name is longer
  for (int index = 0;;) {
    std::size_t size = name.size();
    int code = key->enumKey(index, name.data(), &size);
    if (code == ERROR_MORE_DATA) {
      name.resize(size);
      continue;
    }
    if (code != ERROR_SUCCESS) return names;
    names.emplace_back(name.c_str());
    ++index;
  }
}

int RegistryKey::remove() { return RegistryHandle::deleteKey(path_.text()); }

int RegistryKey::create() {
  std::unique_ptr<RegistryHandle> key;
  return RegistryHandle::create(path_.text(), &key);
}

int RegistryKey::deleteValue(const char* name) {
  std::unique_ptr<RegistryHandle> key;
  int code = RegistryHandle::open(path_.text(), &key);
  if (code == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (code != ERROR_SUCCESS) return code;
  code = key->deleteValue(name);
  return code == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : code;
}

int RegistryKey::copyValuesTo(const RegistryKey& target) const {
  std::unique_ptr<RegistryHandle> source;
  int code = RegistryHandle::open(path_.text(), &source);
  if (code != ERROR_SUCCESS) return code;
  std::unique_ptr<RegistryHandle> copy;
  code = RegistryHandle::create(target.path_.text(), &copy);
  if (code != ERROR_SUCCESS) return code;
  std::vector<RegistryValue> values;
  code = source->readValues(&values);
  if (code != ERROR_SUCCESS) return code;
  for (const RegistryValue& value : values) {
    code = copy->setValue(value.name.c_str(), value.type, value.data.data(), value.data.size());
    if (code != ERROR_SUCCESS) return code;
  }
  return ERROR_SUCCESS;
}

bool RegistryKey::valuesChanged(const std::string& stamp) {
  const std::size_t end = stamp.find('\n');
  if (end == std::string::npos) return true;
  return RegistryHandle::stampOfValues(stamp.substr(0, end)) != stamp.substr(end + 1);
}

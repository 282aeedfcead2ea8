// A name-to-value map in insertion order. It owns its entries and their name copies, never the values:
// whoever fills it deletes them. Names compare exactly or, in IgnoreCase mode, with ASCII letters folded.
#ifndef MORVANE_LIB_PROPERTYLIST_H_
#define MORVANE_LIB_PROPERTYLIST_H_

#include <list>
#include <memory>
#include <string>

#include "lib/List.h"
#include "lib/Object.h"

namespace property_list_detail {
bool namesEqual(const char* a, const char* b, int mode);
}

template <typename T>
class PropertyList : public Object {
 public:
  static constexpr int CaseSensitive = 0;
  static constexpr int IgnoreCase = 1;

  // Replaces the value of an entry of an equal name, keeping its place; appends a new entry otherwise.
  T* set(const char* name, T* value) {
    if (Entry* entry = entryOf(name)) {
      entry->value = value;
    } else {
      entries_.push_back(Entry{std::string(name == nullptr ? "" : name), value});
    }
    return value;
  }

  T* get(const char* name) const {
    const Entry* entry = const_cast<PropertyList*>(this)->entryOf(name);
    return entry == nullptr ? nullptr : entry->value;
  }

  // Deletes the entry, not its value; returns name, or null when there was no such entry.
  const char* remove(const char* name) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (property_list_detail::namesEqual(it->name.c_str(), name, mode_)) {
        entries_.erase(it);
        return name;
      }
    }
    return nullptr;
  }

  // The entries' own names in insertion order, valid while each entry exists.
  std::unique_ptr<List<const char>> keys() const {
    auto result = std::make_unique<List<const char>>();
    for (const Entry& entry : entries_) result->append(entry.name.c_str());
    return result;
  }

  int setCaseMode(int mode) {
    int previous = mode_;
    mode_ = mode;
    return previous;
  }
  int count() const { return static_cast<int>(entries_.size()); }

 private:
  struct Entry {
    std::string name;
    T* value;
  };

  Entry* entryOf(const char* name) {
    for (Entry& entry : entries_) {
      if (property_list_detail::namesEqual(entry.name.c_str(), name, mode_)) return &entry;
    }
    return nullptr;
  }

  std::list<Entry> entries_;  // a list, so that name texts handed out by keys() stay where they are
  int mode_ = CaseSensitive;
};

#endif  // MORVANE_LIB_PROPERTYLIST_H_

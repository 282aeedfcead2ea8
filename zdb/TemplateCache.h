// The compiled templates of one session, so that a page drawn again and again is parsed once. An entry is
// used only for the very text it was compiled from: the caller reads the stored text in its own transaction
// and hands it in, so a template changed by anyone (committed, or this session's own change rolled back) is
// compiled afresh at once. Bounded in entries and in bytes of text; the least recently used entry goes first.
#ifndef MORVANE_ZDB_TEMPLATECACHE_H
#define MORVANE_ZDB_TEMPLATECACHE_H

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "zdb/TemplateRenderer.h"

namespace zdb {

class TemplateCache {
 public:
  // What one session keeps by default: a site's pages are few, but a session must not grow without end.
  static constexpr size_t kDefaultEntries = 128;
  static constexpr size_t kDefaultBytes = 4 << 20;

  explicit TemplateCache(size_t maxEntries = kDefaultEntries, size_t maxBytes = kDefaultBytes);

  // The compiled form of the template name with the stored text: the one kept when it was compiled from the
  // same text, otherwise a new one, kept unless its text alone exceeds the bound.
  std::shared_ptr<CompiledTemplate> compiled(const std::string& name, std::string text);
  // Drops the entry of a template that is no longer there.
  void forget(const std::string& name);

  size_t size() const { return entries_.size(); }
  size_t bytes() const { return bytes_; }

 private:
  struct Entry {
    std::string name;
    std::shared_ptr<CompiledTemplate> compiled;
  };
  using Entries = std::list<Entry>;

  void drop(Entries::iterator entry);
  static size_t cost(const Entry& entry) { return entry.name.size() + entry.compiled->text().size(); }

  size_t maxEntries_;
  size_t maxBytes_;
  size_t bytes_ = 0;
  // Most recently used first.
  Entries entries_;
  std::unordered_map<std::string, Entries::iterator> byName_;
};

}  // namespace zdb

#endif  // MORVANE_ZDB_TEMPLATECACHE_H

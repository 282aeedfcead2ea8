// A session's compiled templates.
#include "zdb/TemplateCache.h"

namespace zdb {

// Keeps compiled templates within two bounds, using a list in order of use and a map from names to
// list positions. Entries leave through drop, which keeps the list, the map and bytes_ in step.
TemplateCache::TemplateCache(size_t maxEntries, size_t maxBytes)
    : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

std::shared_ptr<CompiledTemplate> TemplateCache::compiled(const std::string& name, std::string text) {
  auto known = byName_.find(name);
  if (known != byName_.end()) {
    Entries::iterator entry = known->second;
    if (entry->compiled->text() == text) {
      // splice relinks the node without copying it, so the iterator held in byName_ stays valid.
      entries_.splice(entries_.begin(), entries_, entry);
      return entry->compiled;
    }
    drop(entry);
  }
  auto made = std::make_shared<CompiledTemplate>(std::move(text));
  Entry entry{name, made};
  const size_t needed = cost(entry);
  if (maxEntries_ == 0 || needed > maxBytes_) return made;
  while (!entries_.empty() && (entries_.size() >= maxEntries_ || bytes_ + needed > maxBytes_)) {
    drop(std::prev(entries_.end()));
  }
  entries_.push_front(std::move(entry));
  byName_.emplace(name, entries_.begin());
  bytes_ += needed;
  return made;
}

void TemplateCache::forget(const std::string& name) {
  auto known = byName_.find(name);
  if (known != byName_.end()) drop(known->second);
}

void TemplateCache::drop(Entries::iterator entry) {
  bytes_ -= cost(*entry);
  byName_.erase(entry->name);
  // Erased last, because the cost and the name are read from this entry.
  entries_.erase(entry);
}

}  // namespace zdb

// Regexp compiles its pattern once and hands the groups of each match to a new RegexpMatch.
#include "lib/Regexp.h"

#include <cstring>

#include "lib/Memory.h"
#include "lib/RegexpCompiler.h"
#include "lib/RegexpMatcher.h"
#include "lib/RegexpProgram.h"

namespace {
const char EmptyText[] = "";
}

RegexpMatch::RegexpMatch(const char* const* starts, const char* const* ends) : allocated_(nullptr) {
  for (const char*& slot : slots_) slot = EmptyText;
  // Groups are copied in order up to the first one that recorded nothing, even when later ones matched.
  int copied = 0;
  std::size_t bytes = 0;
  for (int group = 1; group < RegexpProgram::Groups; group++) {
    if (starts[group] == nullptr || ends[group] == nullptr) break;
    if (ends[group] > starts[group]) bytes += static_cast<std::size_t>(ends[group] - starts[group]) + 1;
    copied = group;
  }
  if (bytes == 0) return;
  char* text = inline_;
  if (bytes > sizeof inline_) text = allocated_ = Memory::allocate(bytes);
  for (int group = 1; group <= copied; group++) {
    if (ends[group] <= starts[group]) continue;  // an empty group leaves its slot empty
    std::size_t length = static_cast<std::size_t>(ends[group] - starts[group]);
    std::memcpy(text, starts[group], length);
    text[length] = '\0';
    slots_[group - 1] = text;
    text += length + 1;
  }
}

RegexpMatch::~RegexpMatch() { Memory::release(allocated_); }

const char* RegexpMatch::get(int index) const {
  if (index < 0 || index >= Slots) return EmptyText;
  return slots_[index];
}

Regexp::Regexp(const char* pattern) : pattern_(pattern), program_(compileRegexp(pattern)) {}

Regexp::~Regexp() = default;

std::unique_ptr<RegexpMatch> Regexp::match(const char* subject) const {
  RegexpCaptures captures;
  if (!runRegexp(program_.get(), subject, &captures)) return nullptr;
  return std::unique_ptr<RegexpMatch>(new RegexpMatch(captures.starts, captures.ends));
}

std::unique_ptr<RegexpMatch> Regexp::match(const String& subject) const { return match(subject.text()); }

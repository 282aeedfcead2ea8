// The parameter blocks of the server interface, as every host of the plug-in keeps them: a hash table of
// name = value entries whose memory comes from malloc, so that what one side allocates the other may free.
#include <cstdlib>
#include <cstring>

#include "frontend/nsapi/nsapi.h"

namespace {

unsigned bucketOf(const char* name, int hsize) {
  unsigned hash = 0;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != '\0'; ++c)
    hash = hash * 31 + *c;
  return hash % static_cast<unsigned>(hsize);
}

void freeParam(pb_param* pp) {
  if (pp == nullptr) return;
  std::free(pp->name);
  std::free(pp->value);
  std::free(pp);
}

}  // namespace

extern "C" {

pblock* pblock_create(int hsize) {
  if (hsize < 1) hsize = 1;
  pblock* pb = static_cast<pblock*>(std::malloc(sizeof(pblock)));
  if (pb == nullptr) return nullptr;
  pb->hsize = hsize;
  pb->ht = static_cast<pb_entry**>(std::calloc(static_cast<std::size_t>(hsize), sizeof(pb_entry*)));
  if (pb->ht == nullptr) {
    std::free(pb);
    return nullptr;
  }
  return pb;
}

void pblock_free(pblock* pb) {
  if (pb == nullptr) return;
  for (int i = 0; i < pb->hsize; ++i) {
    for (pb_entry* entry = pb->ht[i]; entry != nullptr;) {
      pb_entry* next = entry->next;
      freeParam(entry->param);
      std::free(entry);
      entry = next;
    }
  }
  std::free(pb->ht);
  std::free(pb);
}

char* pblock_findval(const char* name, const pblock* pb) {
  pb_param* found = pblock_fr(name, const_cast<pblock*>(pb), 0);
  return found != nullptr ? found->value : nullptr;
}

pb_param* pblock_nvinsert(const char* name, const char* value, pblock* pb) {
  if (name == nullptr || value == nullptr || pb == nullptr) return nullptr;
  pb_param* pp = static_cast<pb_param*>(std::malloc(sizeof(pb_param)));
  pb_entry* entry = static_cast<pb_entry*>(std::malloc(sizeof(pb_entry)));
  if (pp == nullptr || entry == nullptr) {
    std::free(pp);
    std::free(entry);
    return nullptr;
  }
  pp->name = strdup(name);
  pp->value = strdup(value);
  if (pp->name == nullptr || pp->value == nullptr) {
    freeParam(pp);
    std::free(entry);
    return nullptr;
  }
  // Appended at the end of its chain, so that entries of one name keep the order they were added in.
  entry->param = pp;
  entry->next = nullptr;
  pb_entry** end = &pb->ht[bucketOf(name, pb->hsize)];
  while (*end != nullptr) end = &(*end)->next;
  *end = entry;
  return pp;
}

pb_param* pblock_fr(const char* name, pblock* pb, int remove) {
  if (name == nullptr || pb == nullptr) return nullptr;
  for (pb_entry** link = &pb->ht[bucketOf(name, pb->hsize)]; *link != nullptr; link = &(*link)->next) {
    pb_entry* entry = *link;
    if (std::strcmp(entry->param->name, name) != 0) continue;
    pb_param* pp = entry->param;
    if (remove) {
      *link = entry->next;
      std::free(entry);
    }
    return pp;
  }
  return nullptr;
}

void param_free(pb_param* pp) { freeParam(pp); }

}  // extern "C"

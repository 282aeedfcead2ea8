// The registry of database session classes, made on the first registration.
#include "connd/DataBaseManagerFactory.h"

#include <list>

#include "lib/PropertyList.h"

namespace {

struct Registry {
  // Class name to factory; the map holds pointers, so the factories live in a list of their own.
  PropertyList<DataBaseManagerFactory> factories;
  std::list<DataBaseManagerFactory> cells;
};

std::unique_ptr<Registry>& registry() {
  static std::unique_ptr<Registry> instance;
  return instance;
}

}  // namespace

bool registerManager(const char* name, DataBaseManagerFactory factory) {
  if (registry() == nullptr) registry() = std::make_unique<Registry>();
  Registry& r = *registry();
  if (DataBaseManagerFactory* known = r.factories.get(name)) {
    *known = factory;
  } else {
    r.cells.push_back(factory);
    r.factories.set(name, &r.cells.back());
  }
  return true;
}

bool hasManagerRegistry() { return registry() != nullptr; }

std::unique_ptr<DataBaseManager> createManager(const char* name) {
  if (registry() == nullptr || name == nullptr) return nullptr;
  DataBaseManagerFactory* factory = registry()->factories.get(name);
  return factory == nullptr ? nullptr : (*factory)();
}

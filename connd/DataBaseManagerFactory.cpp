// The registry of database session classes, made on the first registration.
#include "connd/DataBaseManagerFactory.h"

#include <list>
#include <string>

#include "lib/List.h"
#include "lib/PropertyList.h"

namespace {

struct Registry {
  // The class names in the order of registration, and the factory of each.
  List<const char> names;
  PropertyList<DataBaseManagerFactory> factories;
  std::list<std::string> nameTexts;
  std::list<DataBaseManagerFactory> factoryCells;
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
    return true;
  }
  r.nameTexts.emplace_back(name);
  r.factoryCells.push_back(factory);
  r.names.append(r.nameTexts.back().c_str());
  r.factories.set(name, &r.factoryCells.back());
  return true;
}

bool hasManagerRegistry() { return registry() != nullptr; }

std::unique_ptr<DataBaseManager> createManager(const char* name) {
  if (registry() == nullptr || name == nullptr) return nullptr;
  DataBaseManagerFactory* factory = registry()->factories.get(name);
  return factory == nullptr ? nullptr : (*factory)();
}

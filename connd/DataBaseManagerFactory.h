// The registry of database session classes: each implementation registers a factory under its class name at
// program start, and the login creates its session by name.
#ifndef MORVANE_CONND_DATABASEMANAGERFACTORY_H_
#define MORVANE_CONND_DATABASEMANAGERFACTORY_H_

#include <memory>

#include "connd/DataBaseManager.h"

using DataBaseManagerFactory = std::unique_ptr<DataBaseManager> (*)();

// Registers factory under name (a later registration of the same name replaces it); the registry is made
// by the first registration. Returns true, so that a file can register from a static initializer.
bool registerManager(const char* name, DataBaseManagerFactory factory);
// Whether anything has been registered.
bool hasManagerRegistry();
// A new manager of the class registered under name, or null when there is none.
std::unique_ptr<DataBaseManager> createManager(const char* name);

#endif  // MORVANE_CONND_DATABASEMANAGERFACTORY_H_

// The keys an environment of each kind may hold and the ones it must hold, as the import tool and the
// environment editor check them: the import columns of the settings table (lib/SettingTable.h).
#ifndef MORVANE_TOOLS_ENVIMPORT_ENVIRONMENTKEYS_H_
#define MORVANE_TOOLS_ENVIMPORT_ENVIRONMENTKEYS_H_

// True when name (compared ignoring case) is a key that an import of kind stores; the server environment
// (Config::ServerKind) also has its own four keys.
bool isKnownKey(const char* name, int kind);

// The mandatory keys of kind, ended by a null pointer; the server environment has none.
const char* const* mandatoryKeys(int kind);

#endif  // MORVANE_TOOLS_ENVIMPORT_ENVIRONMENTKEYS_H_

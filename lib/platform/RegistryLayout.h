// Where the environments lie in the registry: the one key below which the registry layer creates keys
// readable only by owner and group, and below which Config finds every environment.
#ifndef MORVANE_LIB_PLATFORM_REGISTRYLAYOUT_H_
#define MORVANE_LIB_PLATFORM_REGISTRYLAYOUT_H_

inline constexpr char kRegistryEnvironmentsRoot[] =
    "Software\\Halvard Systems International, Inc. & TESSARO LIMITED\\Morvane\\Config";

#endif  // MORVANE_LIB_PLATFORM_REGISTRYLAYOUT_H_

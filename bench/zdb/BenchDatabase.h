// What the object database's benches share: the option that chooses the backend, and the scratch file of a
// large media object.
#ifndef MORVANE_BENCH_ZDB_BENCHDATABASE_H_
#define MORVANE_BENCH_ZDB_BENCHDATABASE_H_

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "zdb/DbEnvFile.h"

namespace zdbbench {

// Takes a leading "--database postgresql" (or "sqlite") off the command line, before benchmark's own
// options are read; SQLite without it.
inline zdb::Backend takeDatabaseOption(int& argc, char**& argv) {
  if (argc < 3 || std::strcmp(argv[1], "--database") != 0) return zdb::Backend::Sqlite;
  const zdb::Backend backend =
      std::strcmp(argv[2], "postgresql") == 0 ? zdb::Backend::Postgresql : zdb::Backend::Sqlite;
  argv[2] = argv[0];
  argc -= 2;
  argv += 2;
  return backend;
}

// Writes size bytes of a repeating pattern to path, a MiB at a time.
inline void writePatternFile(const std::string& path, long size) {
  constexpr long kMiB = 1024 * 1024;
  std::ofstream out(path, std::ios::binary);
  std::string block(kMiB, '\0');
  for (long i = 0; i < kMiB; i++) block[static_cast<size_t>(i)] = static_cast<char>(i * 31 + 7);
  for (long written = 0; written < size; written += kMiB)
    out.write(block.data(), std::min(kMiB, size - written));
}

}  // namespace zdbbench

#endif  // MORVANE_BENCH_ZDB_BENCHDATABASE_H_

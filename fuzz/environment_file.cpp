// Fuzzes the two readers of environment files: the foundation's (server environment, import and convert
// tools) and the object database's (database environment files). The input is the file's content.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "lib/EnvironmentFile.h"
#include "zdb/DbEnvFile.h"
#include "zdb/Error.h"

namespace {

// Writes each input to one temporary file and lets both readers parse it from there. The file is
// created once at start-up, overwritten for each input and removed at exit, with this path shared
// by all three steps. It has to be a writable array, since mkstemp replaces the X characters in
// place.
char path[] = "/tmp/morvane-fuzz-env-XXXXXX";

void removeFile() { unlink(path); }

bool isLetters(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (!((*text >= 'a' && *text <= 'z') || (*text >= 'A' && *text <= 'Z'))) return false;
  }
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int fd = mkstemp(path);
  if (fd < 0) {
    std::perror("mkstemp");
    std::exit(1);
  }
  // Only the name is needed from here on; each input opens the file again by its path.
  close(fd);
  std::atexit(removeFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::FILE* file = std::fopen(path, "w");
  fuzzCheck(file != nullptr, "the input file can be written");
  // Mode "w" has already emptied the file, so an empty input is tested as an empty file, without
  // leftovers from the previous one.
  if (size > 0) std::fwrite(data, 1, size, file);
  // Closing flushes the buffered bytes, which the readers would otherwise miss.
  std::fclose(file);

  EnvironmentFile reader;
  fuzzCheck(reader.open(path), "the input file opens");
  int settings = 0;
  while (reader.readLine()) {
    fuzzCheck(std::strlen(reader.line()) < EnvironmentFile::LineBufferSize, "a line fits its buffer");
    if (reader.recognise() != EnvironmentFile::SettingLine) continue;
    settings++;
    fuzzCheck(isLetters(reader.name()), "a setting's name is letters");
    const char* value = reader.value();
    const std::size_t length = std::strlen(value);
    // The length is tested first, since value[length - 1] would lie outside an empty value.
    fuzzCheck(length > 0 && !isBlank(value[0]) && !isBlank(value[length - 1]),
              "a setting's value has no blanks around it");
  }
  fuzzCheck(!reader.failed(), "reading the file does not fail");

  EnvironmentFile again;
  again.open(path);
  SettingList list;
  again.readInto(list);
  // Fewer names than settings are accepted, which leaves room for a name that is set twice.
  fuzzCheck(list.count() <= settings, "the list holds no more names than there are settings");

  try {
    for (const auto& [key, text] : zdb::readEnvironmentFile(path)) {
      fuzzCheck(!key.empty() && !text.empty(), "a database setting has a name and a value");
    }
  } catch (const zdb::Error&) {
    // Reaching this handler aborts the run, so a zdb::Error counts as a failure whatever bytes the
    // file holds.
    fuzzCheck(false, "a readable database environment file is read");
  }
  return 0;
}

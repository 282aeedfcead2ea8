// Writing and strictly reading the value file of a key.
#include "lib/platform/RegistryValues.h"

#include <utility>

#include "lib/platform/RegistryNames.h"

namespace {

// Turns a list of values into length-prefixed records behind a fixed header line, and reads such
// bytes back strictly. The parser moves one position through the bytes: readNumber takes the three
// numbers of a record line, the two lengths then cut out name and data, and findRegistryValue
// compares the name with those already accepted. The first bad record ends parsing with false, and
// *values then still holds the records read before it.
constexpr char kHeader[] = "morvane registry values 1\n";

// Reads a decimal number of at most max, written without leading zeros, from bytes at *pos up to the
// separator end; advances past the separator.
bool readNumber(const std::string& bytes, std::size_t* pos, char end, std::size_t max, std::size_t* number) {
  std::size_t start = *pos;
  std::size_t value = 0;
  while (*pos < bytes.size() && bytes[*pos] >= '0' && bytes[*pos] <= '9') {
    // With max 16383, "16384" is refused at its last digit, because 1638 * 10 + 4 exceeds max.
    value = value * 10 + static_cast<std::size_t>(bytes[*pos] - '0');
    if (value > max) return false;  // also keeps the next step from overflowing
    ++*pos;
  }
  std::size_t digits = *pos - start;
  // "0" passes, while "007" and a missing number fail, so each number has just one accepted
  // spelling.
  if (digits == 0 || (digits > 1 && bytes[start] == '0')) return false;
  if (*pos >= bytes.size() || bytes[*pos] != end) return false;
  ++*pos;
  *number = value;
  return true;
}

}  // namespace

std::string serializeRegistryValues(const std::vector<RegistryValue>& values) {
  std::string bytes = kHeader;
  for (const RegistryValue& value : values) {
    // A value of type 1 with name "ab" and data "xyz" gives the line "1 2 3", then "ab" and "xyz"
    // on lines of their own.
    bytes += std::to_string(value.type) + " " + std::to_string(value.name.size()) + " " +
             std::to_string(value.data.size()) + "\n";
    bytes += value.name;
    bytes += '\n';
    bytes += value.data;
    bytes += '\n';
  }
  return bytes;
}

bool parseRegistryValues(const std::string& bytes, std::vector<RegistryValue>* values, std::string* problem) {
  values->clear();
  const std::string header = kHeader;
  // compare stops at the end of shorter input, so empty or truncated bytes come out unequal
  // instead of throwing.
  if (bytes.compare(0, header.size(), header) != 0) {
    *problem = "it does not start with the line \"" + header.substr(0, header.size() - 1) + "\"";
    return false;
  }
  std::size_t pos = header.size();
  while (pos < bytes.size()) {
    std::size_t recordStart = pos;
    std::size_t type, nameLength, dataLength;
    if (!readNumber(bytes, &pos, ' ', 0x7FFFFFFF, &type) ||
        !readNumber(bytes, &pos, ' ', kRegistryMaxValueName, &nameLength) ||
        !readNumber(bytes, &pos, '\n', kRegistryMaxValueData, &dataLength)) {
      *problem = "bad value line at byte " + std::to_string(recordStart);
      return false;
    }
    // The 2 counts the newlines after name and data. Lengths 2 and 3 need 7 bytes, with newlines
    // at pos + 2 and pos + 6. The size test comes first because it keeps both index accesses
    // inside bytes; the limits given to readNumber keep the sum from overflowing.
    if (bytes.size() - pos < nameLength + dataLength + 2 || bytes[pos + nameLength] != '\n' ||
        bytes[pos + nameLength + 1 + dataLength] != '\n') {
      *problem = "value at byte " + std::to_string(recordStart) + " is cut short or overruns its length";
      return false;
    }
    RegistryValue value{bytes.substr(pos, nameLength), static_cast<int>(type),
                        bytes.substr(pos + nameLength + 1, dataLength)};
    if (value.name.find('\0') != std::string::npos) {
      *problem = "value name at byte " + std::to_string(recordStart) + " holds a NUL";
      return false;
    }
    if (findRegistryValue(*values, value.name) != nullptr) {
      *problem = "value name \"" + value.name + "\" occurs twice";
      return false;
    }
    values->push_back(std::move(value));
    pos += nameLength + dataLength + 2;
  }
  return true;
}

const RegistryValue* findRegistryValue(const std::vector<RegistryValue>& values, const std::string& name) {
  for (const RegistryValue& value : values) {
    // The result points into values, so it holds only until the vector changes or goes away.
    if (registryNamesEqual(value.name, name)) return &value;
  }
  return nullptr;
}

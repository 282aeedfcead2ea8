// The failure memory as a text file, a line per key ("A address" or "U account", the count of failures and
// the time of the last one), read whole and rewritten whole under flock: the file stays small (a bounded
// number of keys), and a login that only reads it takes a shared lock.
#include "lib/LoginFailures.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sstream>
#include <vector>

#include "lib/platform/FileDescriptor.h"

namespace {

// Enough for every address and account of a busy site's attack, small enough to read at every login.
constexpr std::size_t kMostKeys = 4096;
// A longer account name or address is cut: it is a key, not a record.
constexpr std::size_t kLongestKey = 200;
constexpr char kAddressKind = 'A';
constexpr char kAccountKind = 'U';

using Entry = LoginFailures::Entry;

// A key as it is stored: one word of printable characters.
std::string storedKey(const std::string& text) {
  std::string key = text.substr(0, kLongestKey);
  for (char& c : key) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') c = '?';
  }
  return key.empty() ? std::string("?") : key;
}

bool lock(int fd, int operation) {
  for (;;) {
    if (flock(fd, operation) == 0) return true;
    if (errno != EINTR) return false;
  }
}

FileDescriptor openLocked(const std::string& path, int operation) {
  FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (file.valid() && !lock(file.get(), operation)) return FileDescriptor();
  return file;
}

// The keys still remembered at now; lines that do not read (a write cut short) are dropped.
std::string readText(int fd) {
  std::string text;
  char block[65536];
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(fd, block, sizeof block, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(block, static_cast<std::size_t>(got));
    offset += got;
  }
  return text;
}

// Whether text holds a line of the address key: a login from an address that has not failed needs no more.
bool mentionsAddress(const std::string& text, const std::string& key) {
  const std::string line = std::string(1, kAddressKind) + " " + key + " ";
  return text.starts_with(line) || text.find("\n" + line) != std::string::npos;
}

std::vector<Entry> parseEntries(const std::string& text, std::time_t now, int memory) {
  std::vector<Entry> entries;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Entry entry{};
    long long last = 0;
    if (!(fields >> entry.kind >> entry.key >> entry.count >> last)) continue;
    if (entry.kind != kAddressKind && entry.kind != kAccountKind) continue;
    entry.last = static_cast<std::time_t>(last);
    if (entry.count <= 0 || now - entry.last > memory) continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

void writeEntries(int fd, const std::vector<Entry>& entries) {
  std::string text;
  for (const Entry& entry : entries) {
    text.append(1, entry.kind).append(" ").append(entry.key).append(" ");
    text.append(std::to_string(entry.count)).append(" ").append(std::to_string(entry.last)).append("\n");
  }
  if (::ftruncate(fd, 0) != 0) return;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

std::optional<std::size_t> find(const std::vector<LoginFailures::Entry>& entries, char kind,
                                const std::string& key) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind == kind && entries[i].key == key) return i;
  }
  return std::nullopt;
}

}  // namespace

LoginFailures::LoginFailures(std::string path, const LoginFailurePolicy& policy)
    : path_(std::move(path)), policy_(policy) {}

int LoginFailures::delayAfter(int count, const LoginFailurePolicy& policy) {
  if (count <= policy.freeFailures) return 0;
  const int doublings = std::min(count - policy.freeFailures - 1, 30);
  const long long delay = static_cast<long long>(policy.firstDelay) << doublings;
  return static_cast<int>(std::min<long long>(delay, policy.maxDelay));
}

int LoginFailures::admit(const std::string& account, const std::string& address, std::time_t now) {
  // A shared look first: a login from an address that is not being slowed, the common case, writes nothing.
  {
    FileDescriptor file = openLocked(path_, LOCK_SH);
    if (!file.valid()) return 0;
    const std::string text = readText(file.get());
    if (!mentionsAddress(text, storedKey(address))) return 0;
    std::vector<Entry> entries = parseEntries(text, now, policy_.memory);
    const Verdict verdict = judge(entries, account, address, now);
    if (verdict.wait > 0 || verdict.slowed.empty()) return verdict.wait;
  }
  FileDescriptor file = openLocked(path_, LOCK_EX);
  if (!file.valid()) return 0;
  std::vector<Entry> entries = parseEntries(readText(file.get()), now, policy_.memory);
  const Verdict verdict = judge(entries, account, address, now);
  if (verdict.wait > 0 || verdict.slowed.empty()) return verdict.wait;
  // This login is the one check that the delay lets through: logins sent beside it wait the delay again,
  // so that guesses sent at once are not all checked.
  for (std::size_t index : verdict.slowed) entries[index].last = now;
  writeEntries(file.get(), entries);
  return 0;
}

LoginFailures::Verdict LoginFailures::judge(const std::vector<Entry>& entries, const std::string& account,
                                            const std::string& address, std::time_t now) const {
  Verdict verdict;
  const std::optional<std::size_t> fromAddress = find(entries, kAddressKind, storedKey(address));
  if (!fromAddress) return verdict;
  long long wait = 0;
  for (std::optional<std::size_t> index : {fromAddress, find(entries, kAccountKind, storedKey(account))}) {
    if (!index) continue;
    const Entry& entry = entries[*index];
    const int delay = delayAfter(entry.count, policy_);
    if (delay == 0) continue;
    verdict.slowed.push_back(*index);
    wait = std::max<long long>(wait, entry.last + delay - now);
  }
  verdict.wait = static_cast<int>(std::max<long long>(wait, 0));
  return verdict;
}

LoginFailures::Burst LoginFailures::recordFailure(const std::string& account, const std::string& address,
                                                  std::time_t now) {
  Burst burst;
  FileDescriptor file = openLocked(path_, LOCK_EX);
  if (!file.valid()) return burst;
  std::vector<Entry> entries = parseEntries(readText(file.get()), now, policy_.memory);
  auto count = [&](char kind, const std::string& text) {
    const std::string key = storedKey(text);
    auto at = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& entry) { return entry.kind == kind && entry.key == key; });
    if (at == entries.end()) {
      entries.push_back(Entry{kind, key, 0, now});
      at = entries.end() - 1;
    }
    at->count = std::min(at->count + 1, 1 << 20);
    at->last = now;
    // The first failure past the free ones begins the burst; a key forgotten and failing again begins
    // another.
    return at->count == policy_.freeFailures + 1;
  };
  burst.ofAddress = count(kAddressKind, address);
  burst.ofAccount = count(kAccountKind, account);
  if (entries.size() > kMostKeys) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.last > b.last; });
    entries.resize(kMostKeys);
  }
  writeEntries(file.get(), entries);
  return burst;
}

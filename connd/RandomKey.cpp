// Session keys from the kernel's random source.
#include "connd/RandomKey.h"

#include <sys/random.h>

#include <cerrno>

#include "lib/Exception.h"

// Fills a 16-byte buffer from getrandom, looping because a call may deliver fewer bytes than asked
// or be interrupted by a signal, then encodes it as text.
std::unique_ptr<String> RandomKey::make() {
  unsigned char bytes[Bytes];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Exception("The system's random source cannot be read for a session key.");
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  auto key = std::make_unique<String>();
  for (unsigned char byte : bytes) {
    // The high half goes first, so 0x0a becomes "0a" and the leading zero is kept.
    key->append(kDigits[byte >> 4]);
    key->append(kDigits[byte & 0x0f]);
  }
  return key;
}

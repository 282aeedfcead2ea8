// Error texts of the uninstaller.
#include "tools/uninstsvc/ErrorText.h"

#include <cstdio>

namespace {

constexpr std::size_t kLimit = 256;
// What " (0x" and ")" and the code take beside the text, counted as the uninstaller always has.
constexpr std::size_t kSuffixAllowance = 14;

}  // namespace

std::string errorText(const ServiceManagerError& error) {
  if (error.text.empty() || error.text.size() + kSuffixAllowance > kLimit) return "";
  char text[kLimit + 1];
  std::snprintf(text, sizeof text, "%s (0x%x)", error.text.c_str(), static_cast<unsigned>(error.code));
  return text;
}

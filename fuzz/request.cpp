// Fuzzes the decoding and splitting of a request's data (a query string or a posted form line) into the
// front end's variables, and their hand-over to the request record.
#include <cstdlib>
#include <string>

#include "frontend/MorvaneCGI.h"
#include "frontend/RequestLimits.h"
#include "frontend/UrlDecode.h"
#include "fuzz/FuzzCheck.h"
#include "lib/Protocol.h"

namespace {

// Whether name has exactly one value, and that is value.
bool hasOnly(const MorvaneCGI& cgi, const std::string& name, const std::string& value) {
  List<String>* values = cgi.varList().get(name.c_str());
  if (values == nullptr || !values->first() || value != values->current()->text()) return false;
  return !values->next();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The request record takes its variables from the data alone, not from a CGI environment.
  unsetenv("REQUEST_METHOD");
  unsetenv("HTTP_COOKIE");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string text = fuzzText(data, size);

  std::unique_ptr<String> decoded = urlDecode(String(text.c_str()));
  fuzzCheck(decoded->length() <= static_cast<int>(text.size()), "decoding never lengthens a text");
  fuzzCheck(urlDecode(String(percentEncoded(text).c_str()))->equals(text.c_str()),
            "a text sent fully encoded decodes to itself");

  try {
    MorvaneCGI cgi(protocol::kGetProgram);
    cgi.setVarlistFromArgs(String(text.c_str()));
    std::unique_ptr<List<const char>> names = cgi.varList().keys();
    for (bool more = names->first(); more; more = names->next()) {
      fuzzCheck(cgi.varList().get(names->current())->first(), "every name has a value");
    }
    cgi.createRequestInfo();
  } catch (const RequestTooLargeException&) {
    // More pairs than a request may bring is refused whole: a valid outcome, not a fault.
  }

  // One variable whose name and value are the two halves of the input, fully encoded, arrives as it was,
  // whatever "&", "=", "+" or "%" the halves hold.
  const std::string name = text.substr(0, text.size() / 2);
  const std::string value = text.substr(text.size() / 2);
  if (!name.empty()) {
    MorvaneCGI cgi(protocol::kGetProgram);
    cgi.setVarlistFromArgs(String((percentEncoded(name) + "=" + percentEncoded(value)).c_str()));
    fuzzCheck(hasOnly(cgi, name, value), "an encoded pair arrives whole");
  }
  return 0;
}

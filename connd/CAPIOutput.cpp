// Printing the answer of a get: a template's page, which it ends as its status line asks, and a multimedia
// object, streamed in pieces through one buffer.
#include <cstdlib>
#include <memory>
#include <string>

#include "connd/CAPIManager.h"
#include "connd/Context.h"
#include "connd/HeaderLines.h"
#include "connd/MediaHeader.h"
#include "connd/StatementText.h"
#include "connd/TemplateStatus.h"
#include "lib/Exception.h"
#include "lib/LogInfo.h"
#include "lib/Regexp.h"
#include "lib/System.h"
#include "zdbclient.h"

namespace {

constexpr const char* kPageVariable = "MV_templateData";
constexpr const char* kDropPage = "MV_templateData = NIL;undefVar MV_templateData;";
constexpr const char* kDropSelf = "undefVar self;";
constexpr const char* kMediaVariable = "MV_mediaData";
constexpr const char* kDropMedia = "MV_mediaData = NIL;undefVar MV_mediaData;";
constexpr const char* kReferencePattern = "^(.+::.+)::.+$";
constexpr int kPieceSize = 4096;
// The pieces of a media object gather in one reused buffer of this size and go out in one write each: a
// write of every 4096-byte piece would cost the relay a wake-up and a move per piece.
constexpr int kWriteSize = 16 * kPieceSize;

struct HolderFree {
  void operator()(zdbData* data) const { zdbFreeData(data); }
};
using Holder = std::unique_ptr<zdbData, HolderFree>;

// Throws instead of returning null, so callers use the holder without a test.
Holder newHolder() {
  Holder holder(zdbAllocData());
  if (!holder) throw CannotAllocateMemoryException("no memory for a database value holder");
  return holder;
}

// A scan that is closed on every way out.
class Scan {
 public:
  explicit Scan(zdbSession* session) : session_(session) {}
  ~Scan() { close(); }
  // zdbScanOpen stores the new scan through this address, which puts it under the destructor's
  // care at once.
  zdbScan** address() { return &scan_; }
  zdbScan* get() const { return scan_; }
  void close() {
    if (scan_ != nullptr) zdbScanClose(session_, scan_);
    // Clearing the pointer makes a second close harmless, so the destructor may follow an explicit
    // close.
    scan_ = nullptr;
  }

 private:
  zdbSession* session_;
  zdbScan* scan_ = nullptr;
};

}  // namespace

void CAPIManager::printTemplate(const String* templateName, const String* oid) {
  log("print template start", kLogText);
  if (templateName == nullptr || templateName->length() == 0) throw NotSpecifiedTemplateNameException();
  const bool withSelf = oid != nullptr;
  try {
    // The checks stand outside the second try because its handlers drop the page variable, which
    // does not exist yet at this point.
    checkTemplate(templateName);
    if (withSelf) {
      log("set OID to self.", kLogText);
      setSelf(oid);
    }
  } catch (const Exception& e) {
    log(e.name(), kLogText);
    throw;
  }

  // Tells the handlers whether self still has to be removed; it turns false once the regular path
  // has done so, which keeps a later throw from removing it twice.
  bool selfDefined = withSelf;
  try {
    String statement("List<String> MV_templateData;MV_templateData = Morvane::HTML_Template.getTemplate(\"");
    // The name lands inside a double-quoted literal of the statement, hence the quoting.
    statement.append(*StatementText::quote(*templateName)).append("\").writeAsStringList();");
    const int result = execute(statement.text());
    int status = 0;
    if (result != 0) {
      // The failed text made nothing, so there is no page to print; the error is the statement's own.
      log("write string list error", kLogText);
      readError();
    } else {
      status = printStringList(kPageVariable);
    }
    if (withSelf) {
      // This runs after a failure too. The error thrown below is not disturbed by it, since
      // errorText_ is a copy already taken.
      execute(kDropSelf);
      selfDefined = false;
    }
    if (status != 0 || result != 0) throw DataBaseException(errorText_ ? errorText_->text() : nullptr);
    execute(kDropPage);
    log("print template end", kLogText);
  } catch (const TemplateRunErrorException&) {
    // The page with its error has been printed by now, so the exception ends here and the caller
    // sees a normal return.
    execute(kDropPage);
    if (selfDefined) execute(kDropSelf);
    log("zdb-get[template] error occured!", kLogText);
  } catch (const Exception& e) {
    log(e.name(), kLogText);
    execute(kDropPage);
    if (selfDefined) execute(kDropSelf);
    throw;
  }
}

int CAPIManager::printStringList(const char* variable) {
  log("print string list", kLogText);
  Holder holder = newHolder();
  Scan scan(session_);
  int result = zdbScanOpen(session_, variable, scan.address(), 0);
  if (result != 0) {
    log("scan open failed.", kLogText);
    readError();
    return result;
  }
  result = zdbScanNext(session_, scan.get(), holder.get());
  // Even a page without text has a status line, so an empty list is an error and not an empty
  // page.
  if (result == ZDB_NO_MORE) throw CannotDisplayTemplateDataException();
  if (result != 0) {
    log("scan first element.", kLogText);
    readError();
    return result;
  }
  // The status line is the first element; it is never printed.
  std::unique_ptr<TemplateStatus> status = parseStatusLine(zdbGetStr(holder.get()));

  String header;
  // Only the presence of the variable counts; an empty value switches this on as well.
  HeaderLines::appendPageHeader(header, std::getenv("MV_CACHE") != nullptr);
  // The header block stays open here, because cookies or the redirect lines may still have to join
  // it; the blank line comes later.
  print(header.text());
  bool redirected = false;
  if (status->is("abort")) {
    if (status->action && status->action->equals("logout") && isPrivateSession()) {
      print(HeaderLines::sessionCookie("logout")->text());
      print(HeaderLines::expiredKeyCookie()->text());
    }
    // A line break in the target would end the Location line and start another header. Such a
    // target is passed over and the page itself is printed, as redirected stays false.
    if (status->location && !HeaderLines::isSafe(status->location.get())) {
      log("the redirect target holds a control character and is not used", kLogText);
    } else if (status->location) {
      scan.close();
      holder.reset();
      String redirect("Status: 302 Moved Temporarily\r\nLocation: ");
      print(redirect.append(*status->location).append("\r\n\r\n").text());
      redirected = true;
    }
  }
  if (!redirected) {
    print("\r\n\r\n");
    // Any non-zero status ends the loop; whether it was the regular end or a break is settled
    // after the clean-up.
    while ((result = zdbScanNext(session_, scan.get(), holder.get())) == 0) {
      log("scan next data", kLogText);
      if (const char* text = zdbGetStr(holder.get())) print(text);
    }
    scan.close();
    holder.reset();
    print("\r\n");
    if (result != ZDB_NO_MORE) {
      // The page broke off: that is a failure, not the end of the page.
      readError();
      return result;
    }
  }

  if (status->errorText) {
    // A failure to write the error log is only noted, so that the status below still takes effect.
    try {
      std::unique_ptr<String> line = context()->logLinePrefix(LogInfo::ErrorLog);
      line->append(*status->errorText).append("\n");
      context()->errorLog(line->text(), 1);
    } catch (const Exception& e) {
      log(e.name(), kLogText);
    }
  }
  // Whatever is neither normal nor error is handled as an abort from here on: the transaction is
  // closed at once and an exception tells the caller whether the session is to be logged out or
  // kept.
  if (status->is("normal")) return 0;
  if (status->is("error")) throw TemplateRunErrorException();

  // Only the word rollback undoes the work; a missing or different value ends the transaction
  // normally.
  const bool rollback = status->transaction && status->transaction->equals("rollback");
  execute(rollback ? "Transaction.rollback();" : "Transaction.end();");
  if (status->action && status->action->equals("logout") && isPrivateSession()) throw AbortLogoutException();
  throw AbortKeepException();
}

std::unique_ptr<TemplateStatus> CAPIManager::parseStatusLine(const char* line) {
  log(line, kLogText);
  return TemplateStatus::parse(line);
}

void CAPIManager::printMedia(const String* ctype, const String* oid) {
  log("print media start", kLogText);
  if (oid == nullptr || oid->length() == 0) throw SpecifiedOidErrorException();
  std::unique_ptr<RegexpMatch> reference = Regexp(kReferencePattern).match(*oid);
  if (!reference) {
    log("failed to change OID. 2", kLogText);
    throw SpecifiedOidErrorException();
  }
  const char* className = reference->get(0);

  if (!checkConvertString(oid->text())) {
    log("failed to change OID.", kLogText);
    throw SpecifiedOidErrorException();
  }
  if (!checkIsMMFileSub(oid->text())) {
    log("this OID is not media oid.", kLogText);
    throw SpecifiedOidNotMediaException();
  }
  checkMediaAccess(oid);
  String statement(className);
  statement.append(" MV_mediaData; MV_mediaData = (").append(className);
  statement.append(")Morvane::HTML_Template.convertToOid(\"")
      .append(*StatementText::quote(*oid))
      .append("\");");
  const int result = execute(statement.text());
  if (result == 2) {
    log("print mm data information.", kLogText);
  } else if (result == 3) {
    log("print mm data warning.", kLogText);
  } else if (result != 0) {
    log("print mm data error.", kLogText);
    readError();
    throw DataBaseException(errorText_ ? errorText_->text() : nullptr);
  }
  log("print mm data ok.", kLogText);

  // The header goes out only once the object is known to be media: an error found before it is answered
  // with the error page and its own HTML header, never under the requested type with a second header block
  // inside the body.
  String header("Content-type: ");
  const bool usable = ctype != nullptr && ctype->length() > 0 && HeaderLines::isSafe(ctype);
  header.append(usable ? ctype->text() : "text/html").append("\r\n");
  print(header.text());
  // The length follows once the transfer knows it; any failure before that ends the header lines as they are.
  mediaHeaderOpen_ = true;
  try {
    printMMData(kMediaVariable);
    execute(kDropMedia);
    log("print mm data end.", kLogText);
  } catch (const Exception& e) {
    if (mediaHeaderOpen_) print("\r\n");
    mediaHeaderOpen_ = false;
    log(e.name(), kLogText);
    execute(kDropMedia);
    throw;
  }
}

void CAPIManager::printMMData(const char* variable) {
  log("printMMData start", kLogText);
  Holder holder = newHolder();
  if (zdbGetVar(session_, variable, holder.get()) != 0) {
    log("printMMData zdbGetVar falied", kLogText);
    readError();
    throw DataBaseException(errorText_ ? errorText_->text() : nullptr);
  }
  struct Release {
    void operator()(char* memory) const { System::release(memory); }
  };
  std::unique_ptr<char, Release> buffer;
  try {
    buffer.reset(System::allocate(kWriteSize + 1));
  } catch (const CannotAllocateMemoryException&) {
    log("printMMData malloc failed", kLogText);
    throw CannotDisplayMediaDataException();
  }

  int length = 0;
  long transferred = 0;
  log("printMMData zdbGetMMData start", kLogText);
  if (zdbGetMMData(session_, holder.get(), buffer.get(), kPieceSize, &length, ZDBMMSTART, &transferred) !=
      0) {
    log("printMMData zdbGetMMData failed", kLogText);
    readError();
    throw DataBaseException(errorText_ ? errorText_->text() : nullptr);
  }
  // The length lets the browser tell a download that breaks off from a complete one; the validators and
  // the range make the answer one that browsers and caches can reuse and resume.
  long size = 0;
  char etag[ZDB_ETAG_SIZE];
  long modified = 0;
  if (zdbGetMMSize(session_, holder.get(), &size) != 0 ||
      zdbGetMMValidators(session_, holder.get(), etag, sizeof etag, &modified) != 0) {
    readError();
    zdbGetMMData(session_, holder.get(), buffer.get(), kPieceSize, &length, ZDBMMSTOP, &transferred);
    throw DataBaseException(errorText_ ? errorText_->text() : nullptr);
  }
  const HttpAnswer answer =
      HttpAnswer::decide(mediaRequest().conditions, HttpRepresentation{etag, modified, size});
  const bool sendsBody =
      !mediaRequest().headOnly && !answer.notModified && answer.range.kind != HttpRange::Kind::Unsatisfiable;
  if (answer.range.kind == HttpRange::Kind::Part &&
      zdbSetMMRange(session_, holder.get(), static_cast<long>(answer.range.first),
                    static_cast<long>(answer.range.length)) != 0) {
    readError();
    zdbGetMMData(session_, holder.get(), buffer.get(), kPieceSize, &length, ZDBMMSTOP, &transferred);
    throw DataBaseException(errorText_ ? errorText_->text() : nullptr);
  }
  if (mediaHeaderOpen_) {
    print(MediaHeader::lines(answer, HttpRepresentation{etag, modified, size}).c_str());
    mediaHeaderOpen_ = false;
  }
  int gathered = 0;
  while (sendsBody) {
    log("printMMData zdbGetMMData next", kLogText);
    const int result = zdbGetMMData(session_, holder.get(), buffer.get() + gathered, kPieceSize, &length,
                                    ZDBMMNEXT, &transferred);
    if (result == 0 || result == ZDB_NO_MORE) {
      gathered += length;
      const bool last = result == ZDB_NO_MORE || length == 0;
      if (last || gathered + kPieceSize > kWriteSize) {
        write(buffer.get(), gathered);
        gathered = 0;
      }
      if (last) break;
      continue;
    }
    // What came before the failure goes out, so that the answer breaks off where the store did.
    write(buffer.get(), gathered);
    // The error is fetched before the stop call, which would clear it.
    readError();
    log("printMMData zdbGetMMData last", kLogText);
    zdbGetMMData(session_, holder.get(), buffer.get(), kPieceSize, &length, ZDBMMSTOP, &transferred);
    throw DataBaseException(errorText_ ? errorText_->text() : nullptr);
  }
  log("printMMData zdbGetMMData last", kLogText);
  if (zdbGetMMData(session_, holder.get(), buffer.get(), kPieceSize, &length, ZDBMMSTOP, &transferred) != 0) {
    log("printMMData zdbGetMMData failed on ZDBMMSTOP", kLogText);
    readError();
    throw DataBaseException(errorText_ ? errorText_->text() : nullptr);
  }
  log("printMMData normal end\n", kLogText);
}

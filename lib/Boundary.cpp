// The guard at thread and process entries, and where what it catches is written.
#include "lib/Boundary.h"

#include <exception>
#include <mutex>
#include <utility>

#include "lib/Exception.h"
#include "lib/System.h"

namespace boundary {

namespace {

struct Reporting {
  std::mutex lock;
  Report report;
};

// Never destroyed: a thread may still fail while the process ends.
Reporting& reporting() {
  static Reporting* const instance = new Reporting;
  return *instance;
}

}  // namespace

void setReport(Report report) {
  std::lock_guard<std::mutex> guard(reporting().lock);
  reporting().report = std::move(report);
}

void report(const char* line) {
  Report target;
  {
    std::lock_guard<std::mutex> guard(reporting().lock);
    target = reporting().report;
  }
  try {
    if (target) {
      target(line);
    } else {
      System::reportError(line);
    }
  } catch (...) {
    // Nowhere left to say it.
  }
}

std::string describeCurrentException() {
  try {
    throw;
  } catch (const Exception& e) {
    std::string text(e.name());
    if (e.message() != nullptr) text.append(": ").append(e.message());
    return text;
  } catch (const std::exception& e) {
    return std::string("failure: ") + e.what();
  } catch (...) {
    return "failure of an unknown kind";
  }
}

std::string unexpectedLine(const char* where, const char* ending) {
  return "Unexpected " + describeCurrentException() + " in " + where + "; " + ending;
}

bool guard(const char* where, const char* ending, const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (...) {
    report(unexpectedLine(where, ending).c_str());
    return false;
  }
}

}  // namespace boundary

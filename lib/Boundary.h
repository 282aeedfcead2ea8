// The guard at every entry of a thread or a process: whatever a unit of work throws (the library's
// Exception, a std::exception, anything else) is written once where the administrator looks and ends that
// unit of work, not the process.
#ifndef MORVANE_LIB_BOUNDARY_H_
#define MORVANE_LIB_BOUNDARY_H_

#include <functional>
#include <string>

namespace boundary {

// Where a program's failures go (its server log, error log or event log), given one line without its line
// end. Until a program sets one, and when none is set, they go to the event log (System::openEventLog) as
// error events.
using Report = std::function<void(const char* line)>;
void setReport(Report report);

// Runs work. When it throws, reports "Unexpected " + what was thrown + " in " + where + "; " + ending
// once and returns false; a report that fails itself loses its line.
bool guard(const char* where, const char* ending, const std::function<void()>& work);

// What the exception being handled is: the library's Exception as its class name and message, a
// std::exception as "failure: " and its what(), anything else as "failure of an unknown kind". Call it only
// inside a handler.
std::string describeCurrentException();

// The same line as guard() reports, for a caller that catches and reports itself.
std::string unexpectedLine(const char* where, const char* ending);

// Writes line where the program's failures go.
void report(const char* line);

}  // namespace boundary

#endif  // MORVANE_LIB_BOUNDARY_H_

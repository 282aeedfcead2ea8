// The standard input and output of the process as a stream: the CGI front end's request and answer, and the
// accepted connection a connection server is started on.
#ifndef MORVANE_LIB_STDIOSTREAM_H_
#define MORVANE_LIB_STDIOSTREAM_H_

#include "lib/Stream.h"

class StdioStream : public Stream {
 public:
  // Reads standard input, writes standard output; bytes pass unchanged ("\r\n" stays "\r\n").
  StdioStream();
  // Closes, as close() does: deleting the stream ends the connection a connection server was started on.
  // A program that still answers on standard output keeps its StdioStream until it has answered.
  ~StdioStream() override;

  // Ends the connection on standard input and output: descriptors 0 and 1 are pointed at /dev/null, so the
  // peer sees the end and no later file or socket can land on them.
  void close() override;
};

#endif  // MORVANE_LIB_STDIOSTREAM_H_

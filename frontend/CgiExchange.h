// What a host gives a CGI request and takes from it: the request's variables, the posted body, the answer's
// bytes and a line for the web server's error log. The CGI program is one host (its process environment and
// standard streams), the FastCGI front end another (a request's parameters and records); the request
// handling in MorvaneCGI is the same for both.
#ifndef MORVANE_FRONTEND_CGIEXCHANGE_H_
#define MORVANE_FRONTEND_CGIEXCHANGE_H_

#include <cstddef>
#include <functional>

class CgiExchange {
 public:
  virtual ~CgiExchange() = default;

  // The value of the request's variable name (REQUEST_METHOD, HTTP_COOKIE...), or null when it has none.
  virtual const char* variable(const char* name) const = 0;
  // The value of a front-end setting (MORVANE_MAX_REQUEST_BYTES, MORVANE_SITE_HOSTS...) for this request, or
  // null when it is not set. The web server's configuration sets them; by default they are variables.
  virtual const char* setting(const char* name) const { return variable(name); }
  // Reads up to size bytes of the posted body into buffer: how many, 0 at its end, -1 when it fails.
  virtual long readInput(char* buffer, std::size_t size) = 0;
  // Hands size bytes of the answer on to the browser; false when its side has gone.
  virtual bool writeOutput(const char* data, std::size_t size) = 0;
  // Whether the answer's bytes may be moved on by the kernel (moveOutput), after those of writeOutput,
  // instead of being handed to writeOutput.
  virtual bool canMoveOutput() const { return false; }
  // Moves what arrives on socket on to the browser inside the kernel, until the socket's peer closes it (or a
  // read waits past its receive timeout); moved is told of each stretch as it goes. Returns 0 then, else the
  // errno of the failure: EINVAL (before anything has moved) when the bytes must go through writeOutput
  // after all, EPIPE when the browser's side has gone, or the socket's own error.
  virtual int moveOutput(int socket, const std::function<void(std::size_t)>& moved);
  // One line (with its line end) for the web server's error log.
  virtual void writeLog(const char* line, std::size_t size) = 0;

  // The exchange of this process as a CGI program: its environment, standard input, output and error.
  static CgiExchange& process();
};

#endif  // MORVANE_FRONTEND_CGIEXCHANGE_H_

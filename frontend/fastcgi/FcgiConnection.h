// One connection of a web server to the FastCGI front end, served to its end: the records are read, each
// request (one at a time; the web servers open a connection for each request they run at once) gets its
// parameters and posted body as a CgiExchange and runs through the handler, and its answer goes back in
// STDOUT records as the handler writes it, a buffer at a time (the body of an answer relayed from the servers
// moved by the kernel through a pipe, a record for each stretch). What the connection brings that is no
// FastCGI, and a handler that fails, end this connection or this request only.
#ifndef MORVANE_FRONTEND_FASTCGI_FCGICONNECTION_H_
#define MORVANE_FRONTEND_FASTCGI_FCGICONNECTION_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "frontend/CgiExchange.h"
#include "frontend/fastcgi/FcgiRecord.h"
#include "lib/platform/FileDescriptor.h"

class FcgiConnection;

// One request of a connection as the handler sees it.
class FcgiRequest : public CgiExchange {
 public:
  FcgiRequest(FcgiConnection& connection, std::uint16_t id) : connection_(connection), id_(id) {}

  // A parameter of the request, or null.
  const char* variable(const char* name) const override;
  // A setting among the parameters (the web server's configuration sets them there), else in the process
  // environment of the front end.
  const char* setting(const char* name) const override;
  long readInput(char* buffer, std::size_t size) override;
  bool writeOutput(const char* data, std::size_t size) override;
  // The answer's bytes go from the socket into a pipe and from there to the web server, each stretch in a
  // STDOUT record of its own.
  bool canMoveOutput() const override { return true; }
  int moveOutput(int socket, const std::function<void(std::size_t)>& moved) override;
  // Goes to the web server's error log in a STDERR record.
  void writeLog(const char* line, std::size_t size) override;

  // Whether the parameters came to more than the front end takes; they are then missing.
  bool tooLarge() const { return tooLarge_; }

 private:
  friend class FcgiConnection;

  FcgiConnection& connection_;
  std::uint16_t id_;
  std::map<std::string, std::string> params_;
  bool tooLarge_ = false;
  // The posted body that has come and has not been read yet.
  std::string input_;
  std::size_t inputRead_ = 0;
  bool inputEnded_ = false;
  // The web server has aborted the request, or the connection has gone.
  bool gone_ = false;
  // The answer that waits for the buffer to fill.
  std::string output_;
};

class FcgiConnection {
 public:
  // Runs one request and returns its exit status, which END_REQUEST carries (a handler that throws: 1).
  using Handler = std::function<int(FcgiRequest&)>;

  // The most bytes of parameters that one request may bring: the query string's limit and what the
  // headers of a request need beside it.
  static std::size_t maxParamBytes();
  // How many bytes of an answer are gathered before they go out.
  static constexpr std::size_t kOutputBuffer = 16384;

  // Serves descriptor (a connected socket, which it closes at the end); maxConnections is what GET_VALUES
  // learns of the front end.
  FcgiConnection(int descriptor, Handler handler, int maxConnections);
  ~FcgiConnection();
  FcgiConnection(const FcgiConnection&) = delete;
  FcgiConnection& operator=(const FcgiConnection&) = delete;

  // Serves requests until the web server closes the connection, a request without FCGI_KEEP_CONN has been
  // answered, or the connection brings something that is no FastCGI. Never throws.
  void serve();

 private:
  friend class FcgiRequest;

  // The next record, or nothing at the connection's end. Throws ProtocolException.
  std::optional<fcgi::Record> readRecord();
  // Handles a record that does not belong to the current request (management records, a second
  // BEGIN_REQUEST, what is left of an earlier request); true when it aborts current.
  bool handleOther(const fcgi::Record& record, FcgiRequest* current);
  // Reads the parameters of request; false when the connection ended or the request was aborted first.
  bool readParams(FcgiRequest& request);
  // The next piece of request's posted body into its input; false at the body's end.
  bool readInput(FcgiRequest& request);
  void runRequest(std::uint16_t id, bool keep);
  // Sends out (flags: further ones of send, MSG_MORE); false when the web server has gone.
  bool send(const std::string& out, int flags = 0);
  // Sends what request's answer has gathered, with data after it, in STDOUT records.
  bool flush(FcgiRequest& request, const char* data, std::size_t size);
  // FcgiRequest::moveOutput: what has gathered first, then a record for each stretch that the relay pipe
  // takes from socket.
  int moveOutput(FcgiRequest& request, int socket, const std::function<void(std::size_t)>& moved);

  int descriptor_;
  Handler handler_;
  int maxConnections_;
  fcgi::RecordReader reader_;
  bool ended_ = false;
  // The pipe through which answers are moved, made at the first answer that needs it.
  FileDescriptor relayRead_, relayWrite_;
};

#endif  // MORVANE_FRONTEND_FASTCGI_FCGICONNECTION_H_

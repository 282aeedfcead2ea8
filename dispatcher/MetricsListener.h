// The optional HTTP listener a Prometheus server scrapes: "GET /metrics" answers the dispatcher's metrics in
// the text exposition format, anything else a short error. It listens where the server environment's
// "metricsaddress" says (a port alone takes the loopback), serves one connection at a time in a thread of
// its own, and gives a peer a few seconds to send its request.
#ifndef MORVANE_DISPATCHER_METRICSLISTENER_H_
#define MORVANE_DISPATCHER_METRICSLISTENER_H_

#include <netinet/in.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

class MetricsListener {
 public:
  struct Address {
    in_addr host;
    int port;
  };
  // "PORT" (the loopback 127.0.0.1) or "ADDRESS:PORT" with an IPv4 address; none when value is neither or
  // the port lies outside 1 to 65535.
  static std::optional<Address> parseAddress(const std::string& value);

  // What a request asked for, from the bytes of its head.
  enum class Asked { Metrics, MetricsHead, NotFound, WrongMethod, Malformed };
  static Asked parseRequest(const std::string& head);

  // Listens on address and answers from metrics, which is called on the listener's thread and must stay
  // callable until the listener has gone. Throws what Socket::listen throws.
  MetricsListener(const Address& address, std::function<std::string()> metrics);
  // Stops and waits for the thread.
  ~MetricsListener();
  MetricsListener(const MetricsListener&) = delete;
  MetricsListener& operator=(const MetricsListener&) = delete;

  int port() const { return port_; }

 private:
  void serve();
  void answer(int client);

  std::function<std::string()> metrics_;
  int listener_;
  int port_;
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

#endif  // MORVANE_DISPATCHER_METRICSLISTENER_H_

/* Prints a TCP port of the loopback address on which nothing listens: the system picks it for a socket bound
   to port 0, and the socket is closed again, so the caller can hand the port to a server it starts. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

int main(void) {
  struct sockaddr_in address = {0};
  socklen_t length = sizeof address;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, (struct sockaddr*)&address, sizeof address) != 0 ||
      getsockname(fd, (struct sockaddr*)&address, &length) != 0) {
    perror("free-port");
    return 1;
  }
  printf("%d\n", ntohs(address.sin_port));
  close(fd);
  return 0;
}

/* The baseline of the load run: the least a CGI program can do (start, write a small page, end), served by
   the same web server as the front end, so that the front end's figures can be read as a ratio to it. */
#include <stdio.h>

int main(void) {
  fputs(
      "Content-type: text/html\r\n\r\n<html><head><title>Baseline</title></head><body><p>Baseline "
      "page.</p></body></html>\r\n",
      stdout);
  return 0;
}

// Status, validators and length of a media answer, in the CGI form that every front end relays.
#include "connd/MediaHeader.h"

#include "lib/HttpDate.h"

std::string MediaHeader::lines(const HttpAnswer& answer, const HttpRepresentation& representation) {
  const std::string size = std::to_string(representation.size);
  std::string text = "Accept-Ranges: bytes\r\n";
  if (!representation.etag.empty()) text += "ETag: " + representation.etag + "\r\n";
  if (representation.modified > 0)
    text += "Last-Modified: " + httpdate::format(representation.modified) + "\r\n";
  if (answer.notModified) return text + "Status: 304 Not Modified\r\n\r\n";
  switch (answer.range.kind) {
    case HttpRange::Kind::Unsatisfiable:
      return text + "Status: 416 Range Not Satisfiable\r\nContent-Range: bytes */" + size +
             "\r\nContent-Length: 0\r\n\r\n";
    case HttpRange::Kind::Part:
      return text + "Status: 206 Partial Content\r\nContent-Range: bytes " +
             std::to_string(answer.range.first) + "-" +
             std::to_string(answer.range.first + answer.range.length - 1) + "/" + size +
             "\r\nContent-Length: " + std::to_string(answer.range.length) + "\r\n\r\n";
    case HttpRange::Kind::Whole:
      break;
  }
  return text + "Content-Length: " + size + "\r\n\r\n";
}

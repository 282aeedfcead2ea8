// The header lines of a media answer once the object's size and validators are known: the status that the
// request's conditions and range lead to, the validators, and the length and range of the body that follows.
#ifndef MORVANE_CONND_MEDIAHEADER_H_
#define MORVANE_CONND_MEDIAHEADER_H_

#include <string>

#include "lib/HttpConditions.h"

class MediaHeader {
 public:
  // The lines after the content type, up to and with the empty line that ends the header.
  static std::string lines(const HttpAnswer& answer, const HttpRepresentation& representation);
};

#endif  // MORVANE_CONND_MEDIAHEADER_H_

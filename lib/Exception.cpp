// The root of the exception hierarchy: the name every class overrides and the optional message.
#include "lib/Exception.h"

Exception::Exception(const char* message)
    : name_("Unknown Exception"),
      message_(message != nullptr ? message : ""),
      hasMessage_(message != nullptr) {}

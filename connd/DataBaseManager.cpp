// What every database session writes to the client goes through the context's client stream.
#include "connd/DataBaseManager.h"

#include "connd/Context.h"

void DataBaseManager::print(const char* text) {
  if (context_ != nullptr && text != nullptr) context_->write(text);
}

void DataBaseManager::write(const void* data, int length) {
  if (context_ != nullptr && length > 0) context_->write(data, length);
}

#pragma once
// The end of each Get and Send, recorded as the window records it: a history line, and the
// record beside a Send's backup.
#include <string>

#include "safety/History.h"

namespace qel::cli {

// Records the exchange; a file that cannot be written is reported on standard error, the
// exchange's own exit status standing.
void RecordEnd(const char *verb, ExchangeEnd end);

// What the next recorded exchange is called instead of its own operation ("Restore <backup>").
void NameNextOperation(std::string operation);

} // namespace qel::cli

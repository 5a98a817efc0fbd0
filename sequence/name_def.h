// Tone-set and block definitions.
#pragma once

#include "core/records.h"

namespace pelorin {

extern NameDef* nlist;  // the newest definition; the list runs newest first

// Parses the name definition on the current line (and, for a block, the body
// lines up to the closing "}") and puts it at the front of nlist. Every fault
// ends the run with its message.
void readNameDef();

// The newest definition called name, or null.
NameDef* findName(const char* name);

// Frees the definitions and empties nlist.
void resetNameDefs();

}  // namespace pelorin

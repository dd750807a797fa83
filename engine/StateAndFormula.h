#pragma once

// The processor's state hooks: the host's state block and formula files in and out. Reading
// what comes from outside is done by the readers below; this part refuses a root of a foreign
// type, formula files that are not regular files or are larger than maxFormulaFileBytes, and
// sample paths that are not absolute or do not name a regular file.

#include <JuceHeader.h>

#include "EmbeddedFlac.h"
#include "FormulaXml.h"
#include "RegularFile.h"
#include "StateTreeReader.h"

#include "base/Version.h"

// KEX_VERSION_TEXT is defined for this file alone, so that a new version
// rebuilds one file.
const char* kexVersion() {
  return KEX_VERSION_TEXT;
}

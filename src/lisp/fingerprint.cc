// The executable's fingerprint: a placeholder here, replaced after linking
// by the SHA-256 digest of the linked file, so that a dump is only ever
// loaded by the very executable that wrote it.
#include "fingerprint.h"

// Volatile, so that no read is folded into the placeholder's value.
volatile unsigned char fingerprint[32] = {FINGERPRINT_PLACEHOLDER_BYTES};

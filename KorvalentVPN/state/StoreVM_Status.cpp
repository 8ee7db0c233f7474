#include "state/StoreVM.h"

// The connection status effects and the connect time-out counter.
// Placeholder until the VPN controller lands.

void StoreVM::statusDidChange() {}

void StoreVM::connectionTimeout() {}

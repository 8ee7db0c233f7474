#include "state/StoreVM.h"

// The server choice: saving and restoring it, probing the candidates, the optimal server.
// Placeholder until the latency probes land.

void StoreVM::saveSelectedServer() {}
void StoreVM::saveOptimalServer() {}
void StoreVM::serversDidSet() {}
void StoreVM::restoreOptimalServer() {}
void StoreVM::pingOptimalCandidates() {}
void StoreVM::switchToOptimalServer() {}
void StoreVM::applyOptimalServer(ServerPtr) {}

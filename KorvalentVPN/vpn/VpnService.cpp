#include "vpn/VpnService.h"

VpnService& VpnService::shared()
{
    static VpnService* service = new VpnService; // lives until the process ends
    return *service;
}

void VpnService::disconnect()
{
    // No tunnel manager exists yet.
}

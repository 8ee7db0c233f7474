/*
 * Builds the one process-wide cache, whose user store key comes from the configured bundle
 * identifier.
 */
#include "state/CasheService.h"

#include "platform/Config.h"

CasheService& CasheService::shared()
{
    static CasheService service;
    return service;
}

CasheService::CasheService()
    : user(Config::instance().bundleId + QStringLiteral(".user"))
{
}

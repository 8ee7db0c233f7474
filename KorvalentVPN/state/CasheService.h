#pragma once

#include "state/AccountRecords.h"
#include "state/Storage.h"

// The cache stores of the application: the signed-in user's record, keyed by the
// application identifier followed by ".user".
class CasheService
{
public:
    static CasheService& shared();

    const Storage<UserDTO> user;

private:
    CasheService();
};

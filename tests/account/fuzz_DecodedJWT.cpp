// libFuzzer entry for the token decoder (built only with clang):
//   build-clang/tests/account/fuzz_DecodedJWT -max_total_time=300 -max_len=4096
// Each input is read as UTF-8 text; any exception but the decoder's own, a sanitizer report
// or a broken rule of JwtFuzzCheck.h is a finding.
#include "JwtFuzzCheck.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!checkJwtInput(text))
        std::abort();
    return 0;
}

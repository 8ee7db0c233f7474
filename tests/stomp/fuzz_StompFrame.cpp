// libFuzzer entry for the STOMP frame parser (built only with clang):
//   build-clang/tests/stomp/fuzz_StompFrame -max_total_time=60
// Each input is read both as UTF-8 and as raw UTF-16 code units, lone surrogates included.
#include "stomp/StompFrame.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto utf8 = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)Stomp::parseFrame(utf8);

    QString units(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(units.data(), data, (size / 2) * 2);
    (void)Stomp::parseFrame(units);
    return 0;
}

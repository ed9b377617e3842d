// The sidecar reader: any bytes as a sidecar's JSON.
#include "FuzzSupport.h"
#include "core/SoundSidecar.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quorvel::fuzz::quietProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto sidecar = quorvel::SoundSidecar::parse(quorvel::fuzz::bytesOf(data, size));
    if (sidecar)
        (void)sidecar->toJson();
    return 0;
}

// The property-list reader: any bytes as Config.plist.
#include "FuzzSupport.h"
#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quorvel::fuzz::quietProcess();
    return 0;
}

// The parsed value is dropped; an input counts as a finding when the parser crashes, trips a
// sanitizer or lets an exception escape.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)quorvel::platform::parsePropertyList(quorvel::fuzz::bytesOf(data, size));
    return 0;
}

// The HTTP head of a WebSocket upgrade, as any local process can send it to the link server.
#include "FuzzInput.h"
#include "link/HttpUpgradeRequest.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    const auto request = HttpUpgradeRequest::parse(fuzz::bytes(data, size));
    if (!request)
        return 0;
    for (const char* name : {"Host", "Origin", "Upgrade", "Connection", "Sec-WebSocket-Key"}) {
        const auto value = request->header(name);
        if (value)
            fuzz::require(!value->contains('\r') && !value->contains('\n'),
                          "a header value holds no line break");
    }
    (void)request->method();
    return 0;
}

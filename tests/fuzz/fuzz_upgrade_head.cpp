// The HTTP head of a WebSocket upgrade, as any local process can send it to the link server.
#include "FuzzInput.h"
#include "link/HttpUpgradeRequest.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    const auto request = HttpUpgradeRequest::parse(fuzz::bytes(data, size));
    if (!request)
        return 0;
    for (const char* name : {"host", "origin", "upgrade", "connection", "sec-websocket-key"}) {
        const auto value = request->header(name);
        fuzz::require(value.has_value() == (request->headerCount(name) > 0),
                      "a header is found exactly when counted");
        if (value)
            fuzz::require(!value->contains('\n'), "a header value never runs into the next line");
    }
    (void)request->method();
    return 0;
}

// The client-update answer: what the self-updater decides to download and install from.
#include "FuzzInput.h"
#include "update/ClientVersionCheckResponse.h"

#include <exception>

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    const auto object = fuzz::jsonObject(data, size);
    if (!object)
        return 0;
    try {
        (void)ClientVersionCheckResponse::fromJson(*object);
    } catch (const std::exception&) {
    }
    return 0;
}

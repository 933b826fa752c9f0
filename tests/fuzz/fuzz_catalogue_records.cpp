// The catalogue's server records (list, detail, the user's own list, download answer) and their
// mapping into the client's assistant model. Decoders may refuse input by throwing; nothing else.
#include "FuzzInput.h"
#include "catalogue/AssistantDetailResponse.h"
#include "catalogue/AssistantDownloadResponse.h"
#include "catalogue/AssistantListResponse.h"
#include "catalogue/ScriptModelMapper.h"
#include "catalogue/UserAssistantListResponse.h"

#include <exception>

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    const auto object = fuzz::jsonObject(data, size);
    if (!object)
        return 0;
    try {
        const auto list = AssistantListResponse::fromJson(*object);
        for (const auto& item : list.assistants)
            (void)ScriptModelMapper::convertToScriptModel(item);
    } catch (const std::exception&) {
    }
    try {
        (void)ScriptModelMapper::convertDetailToScriptModel(AssistantDetailResponse::fromJson(*object));
    } catch (const std::exception&) {
    }
    try {
        const auto mine = UserAssistantListResponse::fromJson(*object);
        for (const auto& entry : mine.items)
            (void)ScriptModelMapper::convertMyAssistant(entry, std::nullopt, {});
    } catch (const std::exception&) {
    }
    try {
        (void)AssistantDownloadResponse::fromJson(*object);
    } catch (const std::exception&) {
    }
    return 0;
}

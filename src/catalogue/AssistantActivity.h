#pragma once

namespace tarnwick {

// What an assistant is doing as the control state machine sees it, as far as the lifecycle use cases
// need to know.
enum class AssistantActivity { idle, starting, running, stopping, stopped, updating, deleting };

} // namespace tarnwick

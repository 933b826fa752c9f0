#pragma once

namespace tarnwick::devserver {

class DevServerImpl;

// The test-only endpoints under /__test__/, registered only when the server was started with test
// controls; each mirrors one of DevServer's C++ test controls.
class TestControlApi {
public:
    explicit TestControlApi(DevServerImpl& server);
};

} // namespace tarnwick::devserver

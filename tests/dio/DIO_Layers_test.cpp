// The checks of the call layers, each layer on its own.
#include <gtest/gtest.h>

#include "dio/DIO_Exception.h"
#include "dio/DIO_LocalAccessPoint.h"
#include "dio/DIO_Proxy.h"
#include "dio/DIO_RemoteReference.h"
#include "dio/DIO_UIServer.h"
#include "support/ExpectThrowAt.h"
#include "thr/THR_Event.h"

using dio::Key_t;
using dio::ObjectKey_t;
using dio::Stack_t;
using testsupport::ExpectThrowAt;

namespace {

// Serves a call in place; what comes back may be altered.
class InPlaceAccessPoint : public dio::AccessPointIntf_t {
public:
    explicit InPlaceAccessPoint(dio::LocalAccessPoint_t& local) : local_(local) {}
    // Runs the call through the local access point on this same thread. With alterInstance set, it
    // pops the key left on top of the reply and pushes it back one higher, so the reply no longer
    // matches the key that was sent.
    void Call(Stack_t& stack) override {
        local_.Call(stack);
        if (alterInstance) {
            Key_t instance{};
            stack.Pop(instance);
            stack.Push(Key_t{instance.value + 1});
        }
    }
    bool alterInstance = false;

private:
    dio::LocalAccessPoint_t& local_;
};

// Answers every call with the method number it is told.
class EchoRef : public dio::ReferenceIntf_t {
public:
    void Call(Stack_t* stack) override { Call(*stack); }
    // Pops the method key and pushes it back plus methodOffset. With offset 0 the reply echoes the
    // method; with any other offset the reply names a different method.
    void Call(Stack_t& stack) override {
        Key_t method{};
        stack.Pop(method);
        ++calls;
        stack.Push(Key_t{method.value + methodOffset});
    }
    std::uint32_t methodOffset = 0;
    int calls = 0;
};

class EchoProxy : public dio::Proxy_t {
public:
    using Proxy_t::Proxy_t;
    void Ping(std::uint32_t method) {
        Stack_t stack(false);
        Call(method, stack);
    }
};

// One synchronous call goes from the proxy through the remote reference, the in-place carrier and
// the local access point to EchoRef, which counts it once.
TEST(LayerTest, ASynchronousCallCrossesEveryLayerAndComesBack) {
    dio::LocalAccessPoint_t local;
    EchoRef target;
    local.Register(ObjectKey_t{2, 1}, &target);
    InPlaceAccessPoint carrier(local);
    dio::RemoteReference_t reference(ObjectKey_t{2, 1}, &carrier);
    EchoProxy proxy(&reference);
    proxy.Ping(4);
    EXPECT_EQ(target.calls, 1);
}

TEST(LayerTest, ChecksOfTheLayers) {
    dio::LocalAccessPoint_t local;
    EchoRef target;
    local.Register(ObjectKey_t{2, 1}, &target);
    // Registering the same object key a second time throws at the local access point's check.
    ExpectThrowAt<dio::Exception_t>(
        [&] {
            local.Register(ObjectKey_t{2, 1}, &target);
        },
        "src/dio/DIO_LocalAccessPoint.cpp", 64);
    local.Register(ObjectKey_t{2, 2}, &target);  // another instance is another key

    InPlaceAccessPoint carrier(local);
    dio::RemoteReference_t reference(ObjectKey_t{2, 1}, &carrier);
    EchoProxy proxy(&reference);
    // An offset of one makes the reply name another method, which the proxy's check rejects.
    target.methodOffset = 1;
    ExpectThrowAt<dio::Exception_t>([&] { proxy.Ping(0); }, "src/dio/DIO_Proxy.cpp", 62);
    // The offset goes back to 0, so that only the altered key fails, this time in the remote
    // reference.
    target.methodOffset = 0;
    carrier.alterInstance = true;
    ExpectThrowAt<dio::Exception_t>([&] { proxy.Ping(0); }, "src/dio/DIO_RemoteReference.cpp", 101);

    dio::UIServer_t server(&local);
    thr::Event_t reply(nullptr, false, false, nullptr);
    Stack_t stack(false);
    // Serve with a zero first argument (no stack) throws at the UI server's first check. With a
    // stack but a zero second argument it throws at the next check, and the stack stays empty.
    ExpectThrowAt<dio::Exception_t>([&] { server.Serve(0, reinterpret_cast<pal::LPARAM>(&reply)); },
                                    "src/dio/DIO_UIServer.cpp", 47);
    ExpectThrowAt<dio::Exception_t>([&] { server.Serve(reinterpret_cast<pal::WPARAM>(&stack), 0); },
                                    "src/dio/DIO_UIServer.cpp", 51);
    EXPECT_EQ(stack.Size(), 0u);
}

}  // namespace

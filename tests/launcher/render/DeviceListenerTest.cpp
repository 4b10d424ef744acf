/*
 * Tests the per-context list of device listeners: each DeviceListener joins its context's list
 * when built and leaves it when destroyed, and ResetDevice walks that list, calling OnLostDevice
 * on each member, resetting the device, then calling OnResetDevice. Listener records each call
 * into g_told, and BufferHolder owns a default-pool vertex buffer, so a reset can only succeed
 * once that buffer is released. The fixture requires an empty list before and after each test, and
 * requires that the device's last reference goes at teardown.
 */
#include "PDeviceListener.h"
#include "PLauncherContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every notification in call order, as "lost x" or "reset x"; SetUp clears it so each test
// compares only its own calls.
std::vector<std::string> g_told;

class Listener : public DeviceListener {
  public:
    // Registers in the process context unless another is passed, as the two-state test does with
    // its own LauncherContext.
    explicit Listener(std::string name, RenderParts& parts = ProcessContext())
        : DeviceListener(parts), name_(std::move(name))
    {
    }
    void OnLostDevice() override
    {
        g_told.push_back("lost " + name_);
        // The hook runs after the call is recorded, so whatever it does to the list happens in the
        // middle of the walk.
        if (onLost)
            onLost();
    }
    void OnResetDevice() override { g_told.push_back("reset " + name_); }

    // Optional hook run from OnLostDevice; the walk test uses it to destroy and create listeners
    // while they are being notified.
    std::function<void()> onLost;

  private:
    std::string name_;
};

// Holds a default-pool vertex buffer, which a reset cannot keep.
class BufferHolder : public DeviceListener {
  public:
    explicit BufferHolder(IDirect3DDevice9* device) : DeviceListener(ProcessContext()), device_(device)
    {
        Create();
    }
    ~BufferHolder() override
    {
        // buffer_ is null between OnLostDevice and OnResetDevice, so destruction in that gap must
        // not release it again.
        if (buffer_)
            buffer_->Release();
    }
    void OnLostDevice() override
    {
        g_told.push_back("lost buffer");
        // Dropping the buffer brings the device's default-pool count to zero, which is what lets
        // Reset succeed.
        buffer_->Release();
        buffer_ = nullptr;
    }
    void OnResetDevice() override
    {
        g_told.push_back("reset buffer");
        Create();
    }
    IDirect3DVertexBuffer9* buffer_ = nullptr;

  private:
    void Create()
    {
        // ASSERT_EQ in a void helper returns only from Create, not from the test that called it.
        ASSERT_EQ(
            device_->CreateVertexBuffer(48, D3DUSAGE_WRITEONLY, 0x2D2, D3DPOOL_DEFAULT, &buffer_, nullptr),
            D3D_OK);
    }
    IDirect3DDevice9* device_;
};

// Copies the members into a vector so tests can compare order with ==, whatever container Members
// returns.
std::vector<DeviceListener*> Members()
{
    const auto& members = DeviceListeners::Of(ProcessContext()).Members();
    return {members.begin(), members.end()};
}

class DeviceListenerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g_told.clear();
        // A listener left over from an earlier test would be notified here too, so the list must
        // start empty.
        ASSERT_TRUE(DeviceListeners::Of(ProcessContext()).Members().empty());
        ASSERT_EQ(d3d_standin::CreateDevice({}, &device_), D3D_OK);
    }
    void TearDown() override
    {
        // A count of 0 shows no buffer or other reference outlived the test.
        EXPECT_EQ(device_->Release(), 0u);
        EXPECT_TRUE(DeviceListeners::Of(ProcessContext()).Members().empty());
    }
    IDirect3DDevice9* device_ = nullptr;
    D3DPRESENT_PARAMETERS params_;
};

TEST_F(DeviceListenerTest, DestroyingTheMiddleKeepsTheOthersInOrder)
{
    auto a = std::make_unique<Listener>("a");
    auto b = std::make_unique<Listener>("b");
    auto c = std::make_unique<Listener>("c");
    EXPECT_EQ(Members(), (std::vector<DeviceListener*>{a.get(), b.get(), c.get()}));
    // Removing b leaves a then c, so unregistering keeps the others' order.
    b.reset();
    EXPECT_EQ(Members(), (std::vector<DeviceListener*>{a.get(), c.get()}));
}

TEST_F(DeviceListenerTest, ResetTellsEveryListenerInOrderAroundTheReset)
{
    Listener a("a");
    BufferHolder holder(device_);
    Listener c("c");
    // Only the holder's buffer lives in the default pool.
    EXPECT_EQ(device_->DefaultPoolResources(), 1);

    // Without the listeners the reset fails: the buffer is still alive.
    EXPECT_EQ(device_->Reset(&params_), D3DERR_INVALIDCALL);
    // Clears the deliberately failed reset's error so the final Errors().empty() check sees only
    // what follows.
    device_->Standin().ClearErrors();

    device_->Standin().LoseDevice();
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // Expect every lost call, in registration order, before any reset call.
    EXPECT_EQ(ResetDevice(ProcessContext(), device_, &params_), D3D_OK);
    EXPECT_EQ(g_told, (std::vector<std::string>{"lost a", "lost buffer", "lost c", "reset a", "reset buffer",
                                                "reset c"}));
    EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
    EXPECT_NE(holder.buffer_, nullptr);
    EXPECT_TRUE(device_->Standin().Errors().empty());
}

TEST_F(DeviceListenerTest, AFailedResetTellsNoOneItWasReset)
{
    Listener a("a");
    // The first Reset call fails, so listeners hear "lost" but never "reset".
    device_->Standin().FailCall(d3d_standin::Call::Reset, 1, D3DERR_DEVICELOST);
    EXPECT_EQ(ResetDevice(ProcessContext(), device_, &params_), D3DERR_DEVICELOST);
    EXPECT_EQ(g_told, (std::vector<std::string>{"lost a"}));
}

TEST_F(DeviceListenerTest, TheWalkCoversOnlyTheListenersAliveWhenItStarts)
{
    auto a = std::make_unique<Listener>("a");
    auto b = std::make_unique<Listener>("b");
    auto c = std::make_unique<Listener>("c");
    std::unique_ptr<Listener> late;
    // a destroys b (not yet told) and makes a new listener while the list is walked.
    a->onLost = [&] {
        // b is destroyed before its turn, so it gets no call; late, made during the lost walk,
        // hears only the reset.
        b.reset();
        late = std::make_unique<Listener>("late");
        // Clearing the hook keeps later walks from running it again.
        a->onLost = nullptr;
    };
    EXPECT_EQ(ResetDevice(ProcessContext(), device_, &params_), D3D_OK);
    EXPECT_EQ(g_told, (std::vector<std::string>{"lost a", "lost c", "reset a", "reset c", "reset late"}));
    EXPECT_EQ(Members(), (std::vector<DeviceListener*>{a.get(), c.get(), late.get()}));
}

// Two games in one process: a reset tells the listeners of its own game's
// state, and a listener kept past its state still leaves its list.
TEST_F(DeviceListenerTest, AResetTellsOnlyTheListenersOfItsOwnState)
{
    auto other = std::make_unique<LauncherContext>();
    Listener mine("mine");
    // theirs joins other's list, not the process context's list that Members reads.
    auto theirs = std::make_unique<Listener>("theirs", *other);
    EXPECT_EQ(Members(), (std::vector<DeviceListener*>{&mine}));
    EXPECT_EQ(ResetDevice(ProcessContext(), device_, &params_), D3D_OK);
    EXPECT_EQ(g_told, (std::vector<std::string>{"lost mine", "reset mine"}));
    g_told.clear();
    EXPECT_EQ(ResetDevice(*other, device_, &params_), D3D_OK);
    EXPECT_EQ(g_told, (std::vector<std::string>{"lost theirs", "reset theirs"}));
    // The context goes first, so theirs must leave its list after its state is gone.
    other.reset();
    theirs.reset();
}

} // namespace

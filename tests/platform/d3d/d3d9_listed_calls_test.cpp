// The record lists where the calls of the kinds a reader asked for lie in
// its log, so that the reader can pass the others by.
#include "d3d9.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using d3d_standin::Call;

namespace {

constexpr uint64_t Bit(Call c)
{
    return uint64_t{1} << static_cast<unsigned>(c);
}

class ListedCalls : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(d3d_standin::CreateDevice({}, &dev_), D3D_OK); }
    void TearDown() override { dev_->Release(); }
    d3d_standin::Recorder& Rec() { return dev_->Standin(); }
    // The places of the log's calls of the kinds, by a look at every call.
    std::vector<uint32_t> PlacesOf(uint64_t kinds)
    {
        std::vector<uint32_t> places;
        for (uint32_t i = 0; i < Rec().Calls().size(); ++i)
            if (kinds & Bit(Rec().Calls()[i].call))
                places.push_back(i);
        return places;
    }
    // Calls of the lowest and the highest kinds asked for below, and of
    // others.
    void SomeCalls()
    {
        D3DMATRIX m{};
        dev_->TestCooperativeLevel();
        dev_->SetRenderState(D3DRS_ZENABLE, TRUE);
        dev_->SetTransform(D3DTS_WORLD, &m);
        IDirect3DSurface9* back = nullptr;
        if (dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) == D3D_OK)
            back->Release();
        dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev_->SetTransform(D3DTS_VIEW, &m);
        dev_->TestCooperativeLevel();
    }
    IDirect3DDevice9* dev_ = nullptr;
};

TEST_F(ListedCalls, EveryCallOfTheKindsAskedForIsListedInOrderWhenAskedBeforeOrAfter)
{
    const uint64_t kinds =
        Bit(Call::TestCooperativeLevel) | Bit(Call::SetTransform) | Bit(Call::GetBackBuffer);
    EXPECT_EQ(Rec().ListedKinds(), 0u);
    SomeCalls();
    EXPECT_TRUE(Rec().Listed().empty()); // nothing asked for
    // Asked for with calls already in the log: those are listed too.
    Rec().ListCalls(kinds);
    EXPECT_EQ(Rec().ListedKinds(), kinds);
    EXPECT_EQ(Rec().Listed(), PlacesOf(kinds));
    SomeCalls();
    const std::vector<uint32_t> listed = Rec().Listed();
    EXPECT_EQ(listed.size(), 10u);
    EXPECT_EQ(listed, PlacesOf(kinds));
    EXPECT_EQ(listed.front(), 0u);
    EXPECT_EQ(listed.back(), Rec().Calls().size() - 1);

    // A new log lists its own calls, of the same kinds.
    Rec().ClearLog();
    EXPECT_TRUE(Rec().Listed().empty());
    SomeCalls();
    EXPECT_EQ(Rec().Listed(), PlacesOf(kinds));

    // Other kinds, or none.
    Rec().ListCalls(Bit(Call::SetRenderState));
    EXPECT_EQ(Rec().Listed(), PlacesOf(Bit(Call::SetRenderState)));
    Rec().ListCalls(0);
    SomeCalls();
    EXPECT_TRUE(Rec().Listed().empty());
}

} // namespace

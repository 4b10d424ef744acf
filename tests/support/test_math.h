#pragma once

#include "PMathConstants.h"
#include "d3dx9.h"

#include <gtest/gtest.h>

// Expects each component of a vector within tol of the wanted one.
inline void ExpectVec(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float tol = 1e-5f)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

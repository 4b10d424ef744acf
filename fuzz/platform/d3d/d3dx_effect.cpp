// Effect text from arbitrary bytes: a compile either fails with an error text
// naming a line and leaves nothing alive, or gives an effect whose parameters,
// techniques and passes can all be walked, set and bracketed without a
// recorded error.
#include "d3dx9.h"

#include <cstdlib>
#include <cstring>

namespace {

// One device is made on the first call and shared by every input, and a failed creation aborts.
IDirect3DDevice9* Device()
{
    static IDirect3DDevice9* device = [] {
        IDirect3DDevice9* d = nullptr;
        if (FAILED(d3d_standin::CreateDevice({}, &d)))
            std::abort();
        return d;
    }();
    return device;
}

// Each parameter found by index must be found again by its own name, so names stay unique and
// agree with the handles.
void Exercise(IDirect3DDevice9* dev, ID3DXEffect* fx)
{
    D3DXEFFECT_DESC desc;
    if (FAILED(fx->GetDesc(&desc)))
        std::abort();
    for (UINT i = 0; i < desc.Parameters; ++i) {
        D3DXHANDLE h = fx->GetParameter(nullptr, i);
        D3DXPARAMETER_DESC p;
        if (!h || FAILED(fx->GetParameterDesc(h, &p)) || fx->GetParameterByName(nullptr, p.Name) != h)
            std::abort();
        // Every parameter that is neither an object nor a struct must take 1.5 and give it back
        // exactly, and SetMatrix must succeed only on a row-major matrix.
        if (p.Class != D3DXPC_OBJECT && p.Class != D3DXPC_STRUCT) {
            D3DXMATRIX m;
            float f = 0;
            if (FAILED(fx->SetFloat(h, 1.5f)) || FAILED(fx->GetFloat(h, &f)) || f != 1.5f)
                std::abort();
            if ((p.Class == D3DXPC_MATRIX_ROWS) != SUCCEEDED(fx->SetMatrix(h, &m)))
                std::abort();
        }
    }
    // Errors recorded while setting parameters are cleared, so the check after End sees only those
    // from the technique and its passes.
    dev->Standin().ClearErrors();
    D3DXHANDLE t = nullptr;
    if (FAILED(fx->FindNextValidTechnique(nullptr, &t)))
        std::abort();
    // An effect with no valid technique passes without being run.
    if (!t)
        return;
    UINT passes = 0;
    if (FAILED(fx->SetTechnique(t)) || FAILED(fx->Begin(&passes, 0)))
        std::abort();
    for (UINT p = 0; p < passes; ++p)
        if (FAILED(fx->BeginPass(p)) || FAILED(fx->CommitChanges()) || FAILED(fx->EndPass()))
            std::abort();
    if (FAILED(fx->End()) || !dev->Standin().Errors().empty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IDirect3DDevice9* dev = Device();
    // The live-object count is taken before the compile, so anything the compile, the pool or
    // Exercise leaves alive shows up as a difference at the end.
    const int live = d3d_standin::LiveTotal();
    ID3DXEffectPool* pool = nullptr;
    D3DXCreateEffectPool(&pool);
    ID3DXEffect* fx = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr =
        D3DXCreateEffect(dev, data, static_cast<UINT>(size), nullptr, nullptr, 0, pool, &fx, &errors);
    if (SUCCEEDED(hr)) {
        if (!fx || errors)
            std::abort();
        Exercise(dev, fx);
        fx->Release();
    } else {
        // A failed compile must give no effect and an error text that begins with "effect(".
        if (fx || !errors ||
            std::strncmp(static_cast<const char*>(errors->GetBufferPointer()), "effect(", 7) != 0)
            std::abort();
        errors->Release();
    }
    pool->Release();
    if (d3d_standin::LiveTotal() != live)
        std::abort();
    // The log and errors are cleared so that the shared device starts the next input empty.
    dev->Standin().ClearLog();
    dev->Standin().ClearErrors();
    return 0;
}

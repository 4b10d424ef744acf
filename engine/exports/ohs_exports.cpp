// The online score client.
#include "export.h"
#include "ohs_client.h"

using namespace engine;

// Every export in this block forwards to the api function of the same name. It hands that function
// the Engine that numberExport or textExport supplies, and passes its own name via __func__.
ENGINE_API double ohsInit()
{
    return numberExport(__func__, [&](Engine& e) { return api::ohsInit(e); });
}

ENGINE_API double ohsSetName(const char* name)
{
    // The C string reaches the api only through arg, and the lambda captures the parameter by
    // reference.
    return numberExport(__func__, [&](Engine& e) { return api::ohsSetName(e, arg(name)); });
}

ENGINE_API const char* ohsGetTime()
{
    return textExport(__func__, [&](Engine& e) { return api::ohsGetTime(e); });
}

ENGINE_API double ohsGetRecord()
{
    return numberExport(__func__, [&](Engine& e) { return api::ohsGetRecord(e); });
}

ENGINE_API double ohsGetPosition()
{
    return numberExport(__func__, [&](Engine& e) { return api::ohsGetPosition(e); });
}

// Table and row arrive as doubles and are forwarded unconverted; this wrapper checks neither
// against any limit.
ENGINE_API const char* ohsTableGetName(double table, double row)
{
    return textExport(__func__, [&](Engine& e) { return api::ohsTableGetName(e, table, row); });
}

ENGINE_API double ohsTableGetCar(double table, double row)
{
    return numberExport(__func__, [&](Engine& e) { return api::ohsTableGetCar(e, table, row); });
}

ENGINE_API const char* ohsTableGetTime(double table, double row)
{
    return textExport(__func__, [&](Engine& e) { return api::ohsTableGetTime(e, table, row); });
}

ENGINE_API const char* ohsTableGetDate(double table, double row)
{
    return textExport(__func__, [&](Engine& e) { return api::ohsTableGetDate(e, table, row); });
}

// Takes only the table number, the same one the per-row getters above take alongside a row.
ENGINE_API double ohsTableGetRows(double table)
{
    return numberExport(__func__, [&](Engine& e) { return api::ohsTableGetRows(e, table); });
}

ENGINE_API double ohsTableGetMaxRows()
{
    return numberExport(__func__, [&](Engine& e) { return api::ohsTableGetMaxRows(e); });
}

// The four update exports take no argument beyond the Engine, so whatever update they report on or
// control lives in the Engine's state.
ENGINE_API double ohsUpdateTable()
{
    return numberExport(__func__, [&](Engine& e) { return api::ohsUpdateTable(e); });
}

ENGINE_API double ohsUpdateGetStat()
{
    return numberExport(__func__, [&](Engine& e) { return api::ohsUpdateGetStat(e); });
}

ENGINE_API double ohsUpdateAbort()
{
    return numberExport(__func__, [&](Engine& e) { return api::ohsUpdateAbort(e); });
}

ENGINE_API double ohsUpdateReset()
{
    return numberExport(__func__, [&](Engine& e) { return api::ohsUpdateReset(e); });
}

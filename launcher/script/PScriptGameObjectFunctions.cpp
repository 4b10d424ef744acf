// Script functions of game objects: commands to an object's script, the
// object tree, visibility, collision, animation and activation.
#include "PCommand.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PRdfLoader.h"
#include "PRender.h"
#include "PRenderQueue.h"
#include "PScriptArgs.h"
#include "PScriptFunctions.h"
#include "PScriptState.h"

#include <vector>

namespace script {

// A missing or wrong-class object returns before the two strings are checked, so bad strings raise
// the Lua argument error only for a live object; the command goes to the object's script object,
// and it is dropped without notice while no dispatcher is filed.
int SendCommandByObject(lua_State* L)
{
    CPGameObject* object = ArgObject<CPGameObject>(L, 1);
    if (!object)
        return 0;
    const std::string command = ArgStrictString(L, 2);
    const std::string params = ArgStrictString(L, 3);
    if (CPCommandDispatcher* dispatcher = ScriptContext(L).commands)
        dispatcher->SendCommandByObject(object->GetScriptObject(), command, params);
    return 0;
}

// The first object of the subtree, the object itself first, with that name.
int GetChildObject(lua_State* L)
{
    CPGameObject* object = ArgObject<CPGameObject>(L, 1);
    // The name is checked even when the object is nil, so a non-text name always raises the
    // argument error; with no live object the nil handle 0 is pushed.
    const std::string name = ArgStrictString(L, 2);
    CPObject* found = nullptr;
    if (object) {
        std::vector<CPObjectRef> subtree;
        object->CollectSubtree(subtree);
        for (const CPObjectRef& ref : subtree) {
            // Entries that are not game objects are skipped, and the first match in
            // CollectSubtree's order wins.
            const auto* candidate = ref.GetAs<CPGameObject>();
            if (candidate && candidate->GetName() == name) {
                found = ref.Get();
                break;
            }
        }
    }
    PushObject(L, found);
    return 1;
}

int GetParentObject(lua_State* L)
{
    CPGameObject* object = ArgObject<CPGameObject>(L, 1);
    PushObject(L, object ? object->GetParentObject() : nullptr);
    return 1;
}

int SetVisible(lua_State* L)
{
    if (CPGameObject* object = ArgObject<CPGameObject>(L, 1))
        object->SetVisible(lua_toboolean(L, 2) != 0);
    return 0;
}

int SetCollision(lua_State* L)
{
    if (CPGameObject* object = ArgObject<CPGameObject>(L, 1))
        object->SetCollision(lua_toboolean(L, 2) != 0);
    return 0;
}

int SetAnimation(lua_State* L)
{
    CPGameObject* object = ArgObject<CPGameObject>(L, 1);
    AnimationRequest request;
    // With no live object or no text name nothing happens. A missing speed, count or frame reads
    // as 0 through lua_tonumber, and a listener that is not a live object stays null.
    if (!object || !ArgString(L, 2, request.name))
        return 0;
    request.speed = ArgFloat(L, 3);
    request.playCount = ArgInt(L, 4);
    request.reportFrame = ArgInt(L, 5);
    request.listener = ArgObjectBase(L, 6);
    request.startOffset = 0.0f;
    object->SetAnimation(request, false);
    return 0;
}

// Puts the object in the frame rotate(yaw, pitch, roll), then translate(x, y, z).
int SetPTransformation(lua_State* L)
{
    CPGameObject* object = ArgObject<CPGameObject>(L, 1);
    if (!object)
        return 0;
    D3DXMATRIX translation;
    D3DXMATRIX rotation;
    D3DXMATRIX frame;
    D3DXMatrixTranslation(&translation, ArgFloat(L, 2), ArgFloat(L, 3), ArgFloat(L, 4));
    D3DXMatrixRotationYawPitchRoll(&rotation, ArgFloat(L, 5), ArgFloat(L, 6), ArgFloat(L, 7));
    // Rotation times translation: with D3DX row vectors a point is rotated first and then moved,
    // so yaw, pitch and roll of 0 with (1, 2, 3) only shifts it by (1, 2, 3).
    D3DXMatrixMultiply(&frame, &rotation, &translation);
    object->SetParentFrame(frame);
    object->UpdateTransform();
    return 0;
}

int ActivateObject(lua_State* L)
{
    if (CPGameObject* object = ArgObject<CPGameObject>(L, 1))
        object->Activate(ScriptContext(L), ArgInt(L, 2));
    return 0;
}

int DeactivateObject(lua_State* L)
{
    if (CPGameObject* object = ArgObject<CPGameObject>(L, 1))
        object->Deactivate();
    return 0;
}

// A new object tree from a description; the script holds it from now on.
// No script function deletes it: it lives until the script state closes.
int LoadRenderObject(lua_State* L)
{
    const std::string name = ArgStrictString(L, 1);
    // A non-number option raises the Lua argument error before any loading is tried.
    const int32_t option = TruncateSaturated(luaL_checknumber(L, 2));
    PRdfLoader* models = ScriptContext(L).models;
    std::unique_ptr<CPGameObject> loaded = models ? models->Load(name, option) : nullptr;
    // The reference is taken before KeepScriptObject takes ownership; with no loader, or when the
    // load fails, the nil handle 0 is pushed.
    if (loaded)
        loaded->AddRef();
    PushObject(L, loaded ? KeepScriptObject(L, std::move(loaded)) : nullptr);
    return 1;
}

int DrawDynamicObject(lua_State* L)
{
    CPGameObject* object = ArgObject<CPGameObject>(L, 1);
    PRender* render = ScriptContext(L).render;
    PRenderQueue* queue = render ? render->RenderQueue() : nullptr;
    // The tree is queued only when the object is live and a renderer with a queue exists; either
    // way the script gets no results.
    if (object && queue)
        queue->AddObjectTree(CPObjectRef(object));
    return 0;
}

} // namespace script

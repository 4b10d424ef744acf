/*
 * Hands callers that are given no context the parts filed in this thread's current process state.
 * Each accessor goes through ProcessContext, which stops the program when no state is current, and
 * then returns that one part, which is null while it is unmade.
 */
#include "PAccessors.h"

#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLevel.h"

CPCommandDispatcher* GetCommandManager()
{
    return ProcessContext().commands;
}
CPPhysicWorld* GetPhysicWorld()
{
    return ProcessContext().physicWorld;
}
CPObjectGroups* GetObjectGroups()
{
    return ProcessContext().objectGroups;
}
CPSoundManager* GetSoundManager()
{
    return ProcessContext().sounds;
}
CPFontManager* GetFontManager()
{
    return ProcessContext().fonts;
}
PRender* GetRender()
{
    return ProcessContext().render;
}
CPTextureManager* GetTextureManager()
{
    return ProcessContext().textures;
}
PMaterialManager* GetMaterialManager()
{
    return ProcessContext().materials;
}
CPAnimationManager* GetAnimationManager()
{
    return ProcessContext().animations;
}
PParticleRegistry* GetParticleRegistry()
{
    return ProcessContext().particles;
}
CPLevel* GetCurrentLevel()
{
    // The level is not a stored field: CurrentLevel works it out from the whole context.
    return CurrentLevel(ProcessContext());
}

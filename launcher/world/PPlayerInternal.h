#pragma once
// Helpers the car's source files share.
#include "PObject.h"
#include "PStringUtil.h"
#include "PVector.h"

#include <string>

class CNSound;
class CPGameObject;
struct LauncherContext;
struct PParticleDesc;

namespace player_detail {

// A command by target name through the context's dispatcher.
void Send(const LauncherContext& context, const std::string& target, const std::string& command,
          const std::string& params);
// A particle emission through the context's particle registry.
void Spawn(const LauncherContext& context, const PParticleDesc& desc);
CPGameObject* AsObject(const CPObjectRef& ref);
void Show(const CPObjectRef& object, bool visible);
// The context's sound manager's named sound; null (hold empty) when there is
// none.
CNSound* FindNamedSound(const LauncherContext& context, const std::string& name, CPObjectRef& hold);

} // namespace player_detail

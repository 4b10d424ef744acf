#pragma once
// Helpers the car's source files share.
#include "PObject.h"
#include "PStringUtil.h"
#include "PVector.h"

#include <string>

class CNSound;
class CPGameObject;
struct PParticleDesc;

namespace player_detail {

// A command by target name through the services' dispatcher.
void Send(const WorldServices& services, const std::string& target, const std::string& command,
          const std::string& params);
// A particle emission through the services' particle registry.
void Spawn(const WorldServices& services, const PParticleDesc& desc);
CPGameObject* AsObject(const CPObjectRef& ref);
void Show(const CPObjectRef& object, bool visible);
// The services' sound manager's named sound; null (hold empty) when there is
// none.
CNSound* FindNamedSound(const WorldServices& services, const std::string& name, CPObjectRef& hold);

} // namespace player_detail

// The level's hand-over of the aim to its player car's weapons.
#include "PLevel.h"
#include "PPlayer.h"

void CPLevel::SetWeaponPos(const Vector3& aim, CPObjectRef target)
{
    if (CPPlayer* car = playerCar.Get())
        car->UpdateWeapon(aim, target);
    target.Reset();
}

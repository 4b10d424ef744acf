#pragma once
// The design's accessors of the current process state's single instances
// (ProcessState::Current), for callers outside the program that are handed
// nothing; null until their owner is filed. The program's code is handed its
// context or the part instead.
class CPAnimationManager;
class CPCommandDispatcher;
class CPFontManager;
class CPLevel;
class CPObjectGroups;
class CPPhysicWorld;
class CPSoundManager;
class CPTextureManager;
class PMaterialManager;
class PParticleRegistry;
class PRender;

CPCommandDispatcher* GetCommandManager();
CPPhysicWorld* GetPhysicWorld();
CPObjectGroups* GetObjectGroups();
CPSoundManager* GetSoundManager();
// The font table and text builder.
CPFontManager* GetFontManager();
PRender* GetRender();
CPTextureManager* GetTextureManager();
PMaterialManager* GetMaterialManager();
CPAnimationManager* GetAnimationManager();
PParticleRegistry* GetParticleRegistry();
// The running level as the game world's level.
CPLevel* GetCurrentLevel();
